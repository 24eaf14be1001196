#include "KROPLMxStreamSizeService.h"

#include "KROFile.h"
#include "KROPLMxFileUrlPath.h"

HRESULT KROPLMxStreamSizeService::GetStreamSize(const KROListPtrKROVVSUrl& urls,
                                                KROListVal<std::int64_t>* sizes) {
  if (!sizes) return E_INVALIDARG;
  for (int i = 1; i <= urls.Size(); ++i) {
    if (!urls[i]) return E_INVALIDARG;
  }
  sizes->RemoveAll();
  HRESULT result = S_OK;
  for (int i = 1; i <= urls.Size(); ++i) {
    std::int64_t size = -1;
    if (const std::optional<KROUnicodeString> path = KROPLMxFileUrlPath(*urls[i])) {
      KROStat64 stat;
      if (KROFileStat64(*path, stat) == S_OK && !stat.isDirectory) {
        size = static_cast<std::int64_t>(stat.size);
      }
    }
    if (size < 0) result = E_FAIL;
    sizes->Append(size);
  }
  return result;
}
