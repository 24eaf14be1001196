// KROILockBytes2Services: lock-bytes helpers of the vault framework.
#pragma once

#include <cstdint>

#include "KROILockBytes2.h"
#include "KROOmxSR.h"
#include "KROTypes.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROILockBytes2Services {
 public:
  // Replaces lockBytes by a buffered lock bytes in front of it, with a write buffer of
  // size bytes (> 0): writes are gathered and reach the inner lock bytes when the buffer
  // is full, at Flush and at Close (and at the last Release); reads see written data;
  // Stat and SetSize see the buffered size; Open, Close, Refresh and the region locks are
  // forwarded. A failed write-through is reported by the call that caused it and the
  // bytes are kept for the next Flush or Close (a failing Close drops them, after closing
  // the inner lock bytes); the last Release cannot report one, so callers that need the
  // outcome Flush or Close first. The buffer memory is taken at the first buffered write
  // and given back at Close. Thread-safe (one lock per wrapper). The wrapper holds its
  // own reference on the inner lock bytes and lockBytes's reference moves to the
  // wrapper. S_OK; E_INVALIDARG for a null lock bytes or a size <= 0 or above 0xFFFFFFFF
  // (lockBytes unchanged); E_OUTOFMEMORY (lockBytes unchanged).
  static HRESULT WrapInBufferedILockBytes2(KROOmxSR<KROILockBytes2>& lockBytes, std::int64_t size);
};
