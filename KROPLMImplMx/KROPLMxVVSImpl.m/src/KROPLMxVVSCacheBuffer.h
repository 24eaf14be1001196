// The write buffer put in front of every lock bytes that a download sink hands out, so
// that the file-server client's many small writes reach the destination in large ones.
#pragma once

#include <cstdint>

#include "KROILockBytes2.h"
#include "KROOmxSR.h"
#include "KROTypes.h"

// Replaces ioLockBytes by a buffered lock bytes in front of it
// (KROILockBytes2Services::WrapInBufferedILockBytes2) and returns that call's code.
// size -1 means the configured size: "ZUB_TO_CACHE_BUFFER_SIZE", default 307200 bytes,
// from 64 bytes to 16 MiB (a value outside is replaced by the nearer bound, with an
// error record); any other size is used as given. When "BUFFER_FOR_ZUB_TO_CACHE" is false the lock
// bytes are left as they are and the answer is S_FALSE. Both variables are read once
// per process, on first use. Thread-safe.
HRESULT WrapInZUBToCacheBuffer(KROOmxSR<KROILockBytes2>& ioLockBytes, std::int64_t size);
