// KROZUBEmbeddedStores: where the two embedded local stores live, used when Stores.json
// lists no stores (KROZUBStoreSettings). Configuration only, no secret: the store
// catalog names them and the store's secrets find their key folder beside them.
// Reads the environment at each call; stateless; thread-safe.
#pragma once

#include <string>

#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBEmbeddedStores {
 public:
  // The names of the ordinary and the large-file embedded store.
  static constexpr const char* kStore = "LocalStore";
  static constexpr const char* kLargeFileStore = "LocalLargeFileStore";

  // The folder of the embedded stores' data: $KRO_DATA_DIR, else $XDG_DATA_HOME/kro,
  // else ~/.local/share/kro ($HOME); empty when none of these is set.
  static std::string DataDirectory();
  // The action URL of an embedded store: "file://<data dir>/stores/<name>"; empty when
  // there is no absolute data directory.
  static std::string ActionUrl(const std::string& storeName);
};
