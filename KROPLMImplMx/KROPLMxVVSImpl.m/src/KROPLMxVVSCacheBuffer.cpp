#include "KROPLMxVVSCacheBuffer.h"

#include "KROILockBytes2Services.h"
#include "KROOmxEnv.h"

namespace {

constexpr int kDefaultCacheBufferSize = 300 * 1024;

// Function-local statics: initialised once, safely when several download threads
// arrive together.
bool CacheBufferEnabled() {
  static const bool enabled = KROOmxGetBoolEnvValue("BUFFER_FOR_ZUB_TO_CACHE", true);
  return enabled;
}

int ConfiguredCacheBufferSize() {
  static const int size = KROOmxGetIntEnvValue("ZUB_TO_CACHE_BUFFER_SIZE", kDefaultCacheBufferSize);
  return size;
}

}  // namespace

HRESULT WrapInZUBToCacheBuffer(KROOmxSR<KROILockBytes2>& ioLockBytes, std::int64_t size) {
  if (!CacheBufferEnabled()) return S_FALSE;
  if (size == -1) size = ConfiguredCacheBufferSize();
  return KROILockBytes2Services::WrapInBufferedILockBytes2(ioLockBytes, size);
}
