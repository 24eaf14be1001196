// KROPLMxStreamSizeService: the sizes of the streams of a URL list.
//
// sizes is emptied and receives one entry per URL, in list order: the size in bytes,
// or -1 when it cannot be known: a missing file, a vault URL ("zub", "plmx",
// "largefile") whose stream its store (KROPLMxStoreCatalog) does not hold or whose store
// cannot be known, a scheme the provider does not know. A stored stream's size is the
// one its store recorded (KROZUBStoreService::Stat). S_OK when every size is known;
// E_FAIL when one is not (all entries are still filled); when a size is unknown because a
// store that may hold the stream could not be asked (unreachable, timed out, refused), that
// store's code instead (KRO_E_ZUB_TIMEOUT, ...), with the reasons of every such store,
// naming each, recorded for the calling thread (KROThreadError), so that a host can tell
// "not stored" from "could not ask"; E_INVALIDARG for a null sizes list or a null URL
// entry. The sizes of KROPLMxStreamRecordService's records, with its codes.
#pragma once

#include <cstdint>

#include "KROList.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROProvider_export.h"

class KROPROVIDER_EXPORT KROPLMxStreamSizeService {
 public:
  static HRESULT GetStreamSize(const KROListPtrKROVVSUrl& urls, KROListVal<std::int64_t>* sizes);
};
