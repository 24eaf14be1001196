/*
 * Fills three parallel lists with one entry per URL (path, place, 1 or 0 for presence), probing
 * file URLs itself and taking the others from a single Locate call over the whole list.
 */
#include "KROPLMxGetVVSURLPathService.h"

#include <optional>
#include <vector>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROPLMxStoredStreams.h"

HRESULT KROPLMxGetVVSURLPathService::GetVVSURLPath(const KROListPtrKROVVSUrl& urls,
                                                   KROListValKROUnicodeString& paths,
                                                   KROListValKROUnicodeString& locations,
                                                   KROListValInt& flags) {
  // Null entries are refused before the lists are emptied, so E_INVALIDARG leaves them untouched.
  for (int i = 1; i <= urls.Size(); ++i) {
    if (!urls[i]) return E_INVALIDARG;
  }
  try {
    paths.RemoveAll();
    locations.RemoveAll();
    flags.RemoveAll();
    std::vector<const KROVVSUrl*> asked;
    // File URLs go in too, keeping positions aligned: urls[3] is answered by located[2].
    for (int i = 1; i <= urls.Size(); ++i) asked.push_back(urls[i]);
    std::vector<std::optional<KROPLMxStoredStreams::Location>> located;
    KROPLMxStoredStreams().Locate(asked, located);
    for (int i = 1; i <= urls.Size(); ++i) {
      const KROVVSUrl& url = *urls[i];
      if (url.IsFileUrl()) {
        const KROUnicodeString& path = url.GetBody();
        paths.Append(path);
        locations.Append(KROUnicodeString("file"));
        flags.Append(KROFileAccess(path, 0) == S_OK ? 1 : 0);
        continue;
      }
      if (const auto& where = located[static_cast<std::size_t>(i - 1)]) {
        // A stream that is not stored still gets its path and store name, with flag 0.
        paths.Append(where->localPath);
        locations.Append(where->storeName);
        flags.Append(where->stored ? 1 : 0);
        continue;
      }
      paths.Append(KROUnicodeString());
      locations.Append(KROUnicodeString());
      flags.Append(0);
    }
    return S_OK;
  } catch (...) {
    // The lists may be left empty or partly filled here.
    return KROResultFromCaughtException();
  }
}
