// KROZUBStoreSecrets: the secret each store signs its tickets with.
//
// Looked up, for a store named N: the environment variable EnvironmentName(N), else the
// "secret" of N in the store configuration (KROZUBStoreSettings: <settings
// dir>/Stores.json, {"stores": [{"name": N, "secret": "..."}]}; a broken or exposed file
// fails every store), else — for the embedded local stores only — a random 32-byte
// secret generated on first use and kept, as 64 hex digits, in
// <data dir>/secrets/<N>.key (the data directory of the embedded stores,
// KROZUBEmbeddedStores). An empty value counts as none.
//
// The key file is only ever trusted when it is a regular file of this user that nobody
// else may read or write (mode 0600 or stricter): a wider one is refused rather than
// used. It is made (KROAtomicFile, anonymous where the file system allows) with mode 0600
// in a directory made with mode 0700, written whole and fsynced before it gets its name,
// never replacing one, so a reader never sees a partial key; when two processes make it
// at once, the one that loses the race reads the winner's. Secrets are never logged or traced.
// Thread-safe.
#pragma once

#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBStoreSecrets {
 public:
  // The environment variable that holds the secret of a store: "KRO_STORE_SECRET_" and
  // the name with each character other than A-Z, a-z, 0-9 written as "_" and its two
  // upper-case hex digits ("-" "_2D", "." "_2E", "_" "_5F"): "Main" KRO_STORE_SECRET_Main,
  // "my.store" KRO_STORE_SECRET_my_2Estore. Different names never share a variable.
  static std::string EnvironmentName(const KROUnicodeString& storeName);
  // The store served at actionUrl, whose secret signs the tickets it accepts: the one
  // entry of Stores.json with that "actionUrl" (exact text), or, when the file lists no
  // stores, the embedded store at that URL. E_FAIL when no store, or more than one, is at
  // actionUrl, or the file is invalid or refused (KROZUBStoreSettings). storeName is
  // untouched on failure.
  static HRESULT ServingStore(const KROUnicodeString& actionUrl, KROUnicodeString& storeName);
  // S_OK with the secret; E_FAIL when the store has none (a configured store without a
  // secret cannot issue or check tickets), when the key file is refused or unreadable, or
  // when it is missing and generateIfMissing is false; E_INVALIDARG for a name that is
  // not a store name (IsValidStoreName). secret is untouched on failure.
  static HRESULT Get(const KROUnicodeString& storeName, bool generateIfMissing,
                     std::string& secret);
  // Reads a key file: S_OK with the key (its text without a final line end);
  // STG_E_FILENOTFOUND when there is no file; E_FAIL when it is not a regular file of this
  // user that no one else may read or write (an error record names the file), is larger
  // than 4 KiB or holds no key. secret is untouched on failure.
  static HRESULT ReadKeyFile(const std::string& path, std::string& secret);
  // Store names are 1 to 64 ASCII letters, digits, "-", "." and "_", not beginning with
  // "." (they name files under the data directory).
  static bool IsValidStoreName(const KROUnicodeString& name);
};
