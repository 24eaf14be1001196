// VvsConfigStores: the rows of `vvs config` that come from the store settings
// (Stores.json, KROZUBStoreSettings) and the environment that goes with them: each store
// in force (configured, or the two embedded ones), where each store's secret comes from,
// the ticket lifetime, the host credential and the network client's settings. Secrets
// and the credential are shown as set or unset with their source, never by value.
// Stateless; thread-safe as far as the settings readers are.
#pragma once

#include "VvsConfigListing.h"

class VvsConfigStores {
 public:
  // Adds the rows; a file that cannot be used (checked as every request checks it,
  // VvsHost::CheckStoreSettings) is added to the listing's problems, naming the file and
  // the entry or key.
  static void Collect(VvsConfigListing& listing);
};
