#include "KROPLMxGetVVSURLPathService.h"

#include "KROFile.h"
#include "KROPLMxFileUrlPath.h"

HRESULT KROPLMxGetVVSURLPathService::GetVVSURLPath(const KROListPtrKROVVSUrl& urls,
                                                   KROListValKROUnicodeString& paths,
                                                   KROListValKROUnicodeString& locations,
                                                   KROListValInt& flags) {
  for (int i = 1; i <= urls.Size(); ++i) {
    if (!urls[i]) return E_INVALIDARG;
  }
  paths.RemoveAll();
  locations.RemoveAll();
  flags.RemoveAll();
  for (int i = 1; i <= urls.Size(); ++i) {
    const std::optional<KROUnicodeString> path = KROPLMxFileUrlPath(*urls[i]);
    if (!path) {
      paths.Append(KROUnicodeString());
      locations.Append(KROUnicodeString());
      flags.Append(0);
      continue;
    }
    paths.Append(*path);
    locations.Append(KROUnicodeString("file"));
    flags.Append(KROFileAccess(*path, 0) == S_OK ? 1 : 0);
  }
  return S_OK;
}
