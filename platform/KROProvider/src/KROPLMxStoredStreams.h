// KROPLMxStoredStreams: where the streams of vault URLs ("zub", "plmx", "largefile")
// are kept, and what their stores recorded of them, for the path and record services. It reads the
// store catalog once and asks each store once (KROPLMxStoreLookup), so one request costs one
// catalog read and at most one question per store whatever its length. Not thread-safe; one per
// request.
#pragma once

#include <optional>
#include <vector>

#include "KROPLMxStoreCatalog.h"
#include "KROVVSUrl.h"
#include "KROZUBStreamTypes.h"

class KROPLMxStoredStreams {
 public:
  KROPLMxStoredStreams();
  ~KROPLMxStoredStreams();

  struct Location {
    KROUnicodeString storeName;
    bool largeFileStore = false;  // whether that store is a large-file store
    KROUnicodeString localPath;   // empty when the store keeps no local files
    bool stored = false;
    KROZUBStreamInfo recorded;  // when stored: the size and MD5 recorded at check-in
    // When not stored: why a store that may hold it could not be asked (S_OK when every
    // such store answered), in words naming that store.
    HRESULT unasked = S_OK;
    KROUnicodeString unaskedText;
  };
  static bool IsVaultUrl(const KROVVSUrl& url);
  // For each of urls (none null), the store that holds its stream: its placement store
  // (KROPLMxStoreCatalog), else the first other store in catalog order that holds it,
  // else the placement store with stored false. where gets one entry per url, in order:
  // nullopt when the url is not a vault URL or its store cannot be known (an invalid
  // catalog, no store of its kind, an empty body, a placement store that cannot be
  // reached).
  void Locate(const std::vector<const KROVVSUrl*>& urls,
              std::vector<std::optional<Location>>& where);

 private:
  bool _catalogLoaded = false;
  std::vector<KROPLMxStore> _stores;
};
