// KROPLMxStoredStreams: where the streams of vault URLs ("zub", "plmx", "largefile")
// are kept, for the path and size services. It reads the store catalog once and opens
// each store's service once, so one request costs one catalog read whatever its length.
// Not thread-safe; one per request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KROPLMxStoreCatalog.h"
#include "KROVVSUrl.h"
#include "KROZUBStoreService.h"

class KROPLMxStoredStreams {
 public:
  KROPLMxStoredStreams();
  ~KROPLMxStoredStreams();

  struct Location {
    KROUnicodeString storeName;
    KROUnicodeString localPath;  // empty when the store keeps no local files
    bool stored = false;
    std::uint64_t size = 0;  // when stored
  };
  static bool IsVaultUrl(const KROVVSUrl& url);
  // The store that holds url's stream: its placement store (KROPLMxStoreCatalog), else
  // the first other store in catalog order that holds it, else the placement store with
  // stored false. False when url is not a vault URL or its store cannot be known (an
  // invalid catalog, no store of its kind, an empty body); where is then untouched.
  bool Locate(const KROVVSUrl& url, Location& where);

 private:
  struct OpenStore {
    const KROPLMxStore* store;
    std::unique_ptr<KROZUBStoreService> service;
  };
  KROZUBStoreService* ServiceOf(const KROPLMxStore& store);
  // True, with where filled, when store holds the stream name.
  static bool Find(const KROPLMxStore& store, KROZUBStoreService& service, const KROUnicodeString& name,
            Location& where);

  bool _catalogLoaded = false;
  std::vector<KROPLMxStore> _stores;
  std::vector<OpenStore> _open;
};
