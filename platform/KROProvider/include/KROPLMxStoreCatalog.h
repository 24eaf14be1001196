// KROPLMxStoreCatalog: the stores the provider knows, and which store holds a URL.
//
// Stores are configured in <settings dir>/Stores.json (format and checks:
// KROZUBStoreSettings); each configured store needs a secret, in the file or where its
// ticket issuer looks (KROZUBTicketIssuer::CheckIssuable; for stores served in this
// process, the environment or a key file, KROZUBStoreSecrets). Without a "stores" entry
// (or without the file) there are two embedded local stores, "LocalStore" (ordinary) and
// "LocalLargeFileStore" (large-file), under <data dir>/stores/<name>
// (KROZUBEmbeddedStores), whose folders (0700) and secrets are made on first use; a
// configured store's folder is never made (a store whose folder is missing fails every
// request, see KROZUBStoreService). A file that is broken, refused or names no stores is
// an error, never a fall-back to the embedded stores.
//
// A URL's store is chosen among the stores of its kind (large-file URLs, IsLargeFileUrl,
// go to large-file stores, all others to ordinary ones) by rendezvous hashing of the
// URL's body: the store with the highest MD5(store name + "\n" + body), compared as a
// 128-bit big-endian number, wins; on a tie the smaller name. The choice depends only on
// the store names and the body, so it is the same in every process and for every
// protocol of a body; adding a store moves only the URLs the new store wins (about one
// in n+1 of its kind), removing one moves only its own URLs, and renaming a store is
// removing it and adding another. Streams already stored are not moved: a store added
// to a catalog in use hides the streams its URLs had in other stores.
//
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "KROProvider_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

struct KROPLMxStore {
  KROUnicodeString name;
  KROUnicodeString actionUrl;
  bool largeFile = false;
  bool embedded = false;  // one of the two default local stores
};

// What one reading of the configuration gives a request: the stores and how long the
// request's tickets last ("TicketLifetimeSeconds", KROZUBStoreSettings).
struct KROPLMxLoadedCatalog {
  std::vector<KROPLMxStore> stores;
  std::int64_t ticketLifetimeSeconds = 0;
};

class KROPROVIDER_EXPORT KROPLMxStoreCatalog {
 public:
  // The configured stores (Stores.json read once at each call, so configuration changes
  // are seen), or the embedded ones, in configuration order, with the ticket lifetime.
  // E_FAIL with a message in error (naming the file and the entry or key, and what is
  // expected; never a secret), also written to the error log, when the configuration is
  // invalid, refused or cannot be read, when a configured store has no secret, or, for
  // the embedded stores, when there is no absolute data directory; E_OUTOFMEMORY.
  // catalog is replaced on success and untouched on failure.
  static HRESULT Load(KROPLMxLoadedCatalog& catalog, KROUnicodeString& error);
  // The same, for a caller that wants the stores only (replaced on success).
  static HRESULT Load(std::vector<KROPLMxStore>& stores, KROUnicodeString& error);
  // The store that holds url among stores; E_FAIL (store untouched) when no store of the
  // URL's kind exists.
  static HRESULT StoreOf(const std::vector<KROPLMxStore>& stores, const KROVVSUrl& url,
                         const KROPLMxStore*& store);
  // The same among the stores of the given kind, whatever the URL looks like: an upload
  // knows from its source which target is a large file, while the target itself is an
  // ordinary vault URL.
  static HRESULT StoreOf(const std::vector<KROPLMxStore>& stores, const KROVVSUrl& url,
                         bool largeFile, const KROPLMxStore*& store);
  // Whether url goes to a large-file store: its protocol is "largefile" or its body holds
  // the large-file token "LFInfo(".
  static bool IsLargeFileUrl(const KROVVSUrl& url);
};
