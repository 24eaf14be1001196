// KROILockBytes2Services: lock-bytes helpers of the vault framework.
#pragma once

#include <cstdint>

#include "KROILockBytes2.h"
#include "KROOmxSR.h"
#include "KROTypes.h"

class KROILockBytes2Services {
 public:
  // Replaces lockBytes by a buffered lock bytes in front of it, with a write buffer of
  // size bytes (> 0): writes are gathered and reach the inner lock bytes when the buffer
  // is full, at Flush and at Close (and at the last Release); reads see written data;
  // Stat and SetSize see the buffered size. The wrapper holds its own reference on the
  // inner lock bytes. S_OK; E_INVALIDARG for a null lock bytes or a size <= 0 (lockBytes
  // unchanged); E_OUTOFMEMORY.
  static HRESULT WrapInBufferedILockBytes2(KROOmxSR<KROILockBytes2>& lockBytes, std::int64_t size);
};
