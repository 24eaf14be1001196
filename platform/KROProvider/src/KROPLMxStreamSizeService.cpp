#include "KROPLMxStreamSizeService.h"

#include <optional>
#include <vector>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROPLMxStoredStreams.h"
#include "KROThreadError.h"

HRESULT KROPLMxStreamSizeService::GetStreamSize(const KROListPtrKROVVSUrl& urls,
                                                KROListVal<std::int64_t>* sizes) {
  if (!sizes) return E_INVALIDARG;
  for (int i = 1; i <= urls.Size(); ++i) {
    if (!urls[i]) return E_INVALIDARG;
  }
  try {
    sizes->RemoveAll();
    std::vector<const KROVVSUrl*> asked;
    for (int i = 1; i <= urls.Size(); ++i) asked.push_back(urls[i]);
    std::vector<std::optional<KROPLMxStoredStreams::Location>> located;
    KROPLMxStoredStreams().Locate(asked, located);
    HRESULT result = S_OK;
    HRESULT unasked = S_OK;  // the first store that could not be asked, with every reason
    std::string unaskedText;
    for (int i = 1; i <= urls.Size(); ++i) {
      const KROVVSUrl& url = *urls[i];
      const std::optional<KROPLMxStoredStreams::Location>& where =
          located[static_cast<std::size_t>(i - 1)];
      std::int64_t size = -1;
      if (url.IsFileUrl()) {
        const KROUnicodeString& path = url.GetBody();
        KROStat64 stat;
        if (KROFileStat64(path, stat) == S_OK && !stat.isDirectory) {
          size = static_cast<std::int64_t>(stat.size);
        }
      } else if (where && where->stored) {
        size = static_cast<std::int64_t>(where->size);
      } else if (where && FAILED(where->unasked) &&
                 unaskedText.find(where->unaskedText.str()) == std::string::npos) {
        if (SUCCEEDED(unasked)) unasked = where->unasked;
        unaskedText += (unaskedText.empty() ? "" : "; ") + where->unaskedText.str();
      }
      if (size < 0) result = E_FAIL;
      sizes->Append(size);
    }
    if (FAILED(unasked)) return KROThreadError::Set(unasked, KROUnicodeString(unaskedText));
    return result;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
