#include "KROILockBytes2Services.h"

#include <limits>

#include "KROBufferedILockBytes2.h"
#include "KROExceptionResult.h"

HRESULT KROILockBytes2Services::WrapInBufferedILockBytes2(KROOmxSR<KROILockBytes2>& lockBytes,
                                                          std::int64_t size) {
  // One write moves at most a ULONG of bytes, so a larger buffer could never fill.
  if (!lockBytes || size <= 0 || size > std::numeric_limits<ULONG>::max()) return E_INVALIDARG;
  try {
    auto* buffered = new KROBufferedILockBytes2(lockBytes, static_cast<std::uint32_t>(size));
    lockBytes = KROOmxSR<KROILockBytes2>::Adopt(buffered);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}
