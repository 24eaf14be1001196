/*
 * Builds one record per URL, in request order, from two sources: file URLs are measured on disk,
 * and vault URLs take what Locate found in the stores. Streams that are missing do not stop the
 * rest; they only decide the code returned at the end.
 */
#include "KROPLMxStreamRecordService.h"

#include <optional>
#include <string>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROPLMxStoredStreams.h"
#include "KROThreadError.h"

HRESULT KROPLMxStreamRecordService::GetStreamRecords(const KROListPtrKROVVSUrl& urls,
                                                     std::vector<KROPLMxStreamRecord>& records) {
  // Checked before any work, so a null URL leaves records untouched. The list counts from 1, the
  // vectors below from 0.
  for (int i = 1; i <= urls.Size(); ++i) {
    if (!urls[i]) return E_INVALIDARG;
  }
  try {
    std::vector<const KROVVSUrl*> asked;
    for (int i = 1; i <= urls.Size(); ++i) asked.push_back(urls[i]);
    std::vector<std::optional<KROPLMxStoredStreams::Location>> located;
    KROPLMxStoredStreams().Locate(asked, located);
    std::vector<KROPLMxStreamRecord> result(asked.size());
    HRESULT unasked = S_OK;  // the first store that could not be asked, with every reason
    std::string unaskedText;
    bool allFound = true;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const KROVVSUrl& url = *asked[i];
      KROPLMxStreamRecord& record = result[i];
      const std::optional<KROPLMxStoredStreams::Location>& where = located[i];
      if (url.IsFileUrl()) {
        record.place = KROUnicodeString("file");
        KROStat64 stat;
        if (KROFileStat64(url.GetBody(), stat) == S_OK && !stat.isDirectory) {
          record.found = true;
          record.size = static_cast<std::uint64_t>(stat.size);
        }
      } else if (where) {
        record.place = where->storeName;
        record.largeFileStore = where->largeFileStore;
        record.found = where->stored;
        if (where->stored) {
          record.size = where->recorded.size;
          record.md5 = where->recorded.md5;
        } else if (FAILED(where->unasked) &&
                   unaskedText.find(where->unaskedText.str()) == std::string::npos) {
          // The first failure gives the code, while each reason not already contained in the text
          // is added after a semicolon, so ten streams missed because of one store name it once.
          if (SUCCEEDED(unasked)) unasked = where->unasked;
          unaskedText += (unaskedText.empty() ? "" : "; ") + where->unaskedText.str();
        }
      }
      allFound &= record.found;
    }
    // Handed over before the result is chosen: callers get the records even when the return value
    // is a failure.
    records = std::move(result);
    if (FAILED(unasked)) return KROThreadError::Set(unasked, KROUnicodeString(unaskedText));
    return allFound ? S_OK : E_FAIL;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
