// KROPLMxStreamRemoval: removes the streams of vault URLs from the stores that hold them,
// with one removal ticket per store (KROPLMxTicketServices::GetVVSURLsForRemovePerStore)
// and one connection per store, each store's streams in one call
// (KROZUBStoreConnection::RemoveMany: one sync for all where the store can); each stream
// has its own outcome, so that one that cannot be removed keeps only itself.
#pragma once

#include <vector>

#include "KROOmxArray.h"
#include "KROProvider_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

// What became of one URL's stream.
struct KROPLMxRemovalResult {
  // S_OK removed; STG_E_FILENOTFOUND the store did not hold it; any other failure of the
  // store (KROZUBStoreConnection::Remove), the stream kept.
  HRESULT result = E_FAIL;
  KROUnicodeString store;  // the name of the store asked
  KROUnicodeString text;   // on failure: the store's words (never a ticket)
};

class KROPROVIDER_EXPORT KROPLMxStreamRemoval {
 public:
  // results gets one entry per URL, in order. S_OK when every store could be asked (each
  // entry then tells its own outcome); E_FAIL (results empty, the reason recorded for
  // the calling thread) when the stores cannot be worked out or no ticket issued, as for
  // KROPLMxTicketServices. Thread-safe (no state).
  static HRESULT Remove(const KROOmxArray<KROVVSUrl>& urls,
                        std::vector<KROPLMxRemovalResult>& results);
};
