// KROPLMxStoreCatalog: the stores the provider knows, and which store holds a URL.
//
// Stores are configured in the settings repository "Stores":
//   {"stores": [{"name": "Main", "actionUrl": "file:///srv/main", "kind": "ordinary",
//                "secret": "..."}, ...]}
// ("kind" is "ordinary" or "largefile"; "secret" may instead come from the environment,
// see KROZUBStoreSecrets). Without configuration there are two embedded local stores,
// "LocalStore" (ordinary) and "LocalLargeFileStore" (large-file), under
// <data dir>/stores/<name> (KROZUBStoreSecrets::DataDirectory).
//
// A URL's store is chosen among the stores of its kind ("largefile" URLs go to
// large-file stores, all others to ordinary ones) by rendezvous hashing of the URL's
// body: the store with the highest MD5(store name + "\n" + body) wins. The choice is the
// same in every process; adding a store moves only the URLs the new store wins.
#pragma once

#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

struct KROPLMxStore {
  KROUnicodeString name;
  KROUnicodeString actionUrl;
  bool largeFile = false;
  bool embedded = false;  // one of the two default local stores
};

class KROPLMxStoreCatalog {
 public:
  // The configured stores (read at each call, so configuration changes are seen), or
  // the embedded ones. E_FAIL with a message in error when the configuration is invalid.
  static HRESULT Load(std::vector<KROPLMxStore>& stores, KROUnicodeString& error);
  // The store that holds url among stores; E_FAIL when no store of the URL's kind exists.
  static HRESULT StoreOf(const std::vector<KROPLMxStore>& stores, const KROVVSUrl& url,
                         const KROPLMxStore*& store);
};
