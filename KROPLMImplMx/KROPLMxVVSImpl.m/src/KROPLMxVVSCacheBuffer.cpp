#include "KROPLMxVVSCacheBuffer.h"

#include <string>

#include "KROILockBytes2Services.h"
#include "KROOmxEnv.h"
#include "KROOmxLog.h"

namespace {

constexpr int kDefaultCacheBufferSize = 300 * 1024;
constexpr int kMinCacheBufferSize = 64;
constexpr int kMaxCacheBufferSize = 16 * 1024 * 1024;

// Function-local statics: initialised once, safely when several download threads
// arrive together.
bool CacheBufferEnabled() {
  static const bool enabled = KROOmxGetBoolEnvValue("BUFFER_FOR_ZUB_TO_CACHE", true);
  return enabled;
}

// The variable's value within [kMinCacheBufferSize, kMaxCacheBufferSize]: 0 would fail
// every write and 2^31 - 1 would take 2 GiB for each open destination. A value outside
// is replaced by the nearer bound, with one error record saying so.
int ReadCacheBufferSize() {
  const int size = KROOmxGetIntEnvValue("ZUB_TO_CACHE_BUFFER_SIZE", kDefaultCacheBufferSize);
  if (size >= kMinCacheBufferSize && size <= kMaxCacheBufferSize) return size;
  const int used = size < kMinCacheBufferSize ? kMinCacheBufferSize : kMaxCacheBufferSize;
  const std::string text = "ZUB_TO_CACHE_BUFFER_SIZE=" + std::to_string(size) + " is outside " +
                           std::to_string(kMinCacheBufferSize) + " to " +
                           std::to_string(kMaxCacheBufferSize) + " bytes; " + std::to_string(used) +
                           " is used";
  KROOmx::LogError(1, __FILE__, __LINE__, "SETTINGS", text.c_str());
  return used;
}

int ConfiguredCacheBufferSize() {
  static const int size = ReadCacheBufferSize();
  return size;
}

}  // namespace

HRESULT WrapInZUBToCacheBuffer(KROOmxSR<KROILockBytes2>& ioLockBytes, std::int64_t size) {
  if (!CacheBufferEnabled()) return S_FALSE;
  if (size == -1) size = ConfiguredCacheBufferSize();
  return KROILockBytes2Services::WrapInBufferedILockBytes2(ioLockBytes, size);
}
