// KROZUBStoreSecrets: the secret each store signs its tickets with.
//
// Looked up, for a store named N: the environment variable KRO_STORE_SECRET_<N> (N with
// every character outside A-Z, a-z, 0-9 as "_"), else the "secret" of N in the
// "Stores" settings repository, else — for the embedded local stores only — a random
// 32-byte secret generated on first use and kept in <data dir>/secrets/<N>.key, created
// with mode 0600 (only its owner can read it). Never logged or traced. Thread-safe.
#pragma once

#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBStoreSecrets {
 public:
  // S_OK with the secret; E_FAIL when the store has none (a configured store without a
  // secret cannot issue or check tickets).
  static HRESULT Get(const KROUnicodeString& storeName, bool generateIfMissing, std::string& secret);
  // The folder of the embedded stores' data: $KRO_DATA_DIR, else $XDG_DATA_HOME/kro,
  // else ~/.local/share/kro.
  static std::string DataDirectory();
};
