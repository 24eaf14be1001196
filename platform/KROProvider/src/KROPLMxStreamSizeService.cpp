/*
 * Reduces the stream records to a list of sizes, with -1 for a stream not found.
 */
#include "KROPLMxStreamSizeService.h"

#include <vector>

#include "KROExceptionResult.h"
#include "KROPLMxStreamRecordService.h"

HRESULT KROPLMxStreamSizeService::GetStreamSize(const KROListPtrKROVVSUrl& urls,
                                                KROListVal<std::int64_t>* sizes) {
  if (!sizes) return E_INVALIDARG;
  try {
    std::vector<KROPLMxStreamRecord> records;
    const HRESULT hr = KROPLMxStreamRecordService::GetStreamRecords(urls, records);
    if (hr == E_INVALIDARG || hr == E_OUTOFMEMORY) return hr;
    // Other failures still fill the list: one stream of 10 bytes and one missing give 10, -1 and
    // E_FAIL.
    sizes->RemoveAll();
    for (const KROPLMxStreamRecord& record : records) {
      sizes->Append(record.found ? static_cast<std::int64_t>(record.size) : -1);
    }
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
