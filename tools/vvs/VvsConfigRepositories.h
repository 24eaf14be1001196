// VvsConfigRepositories: the rows of `vvs config` read from the provider's settings
// repositories and the environment variables that win over them — the connection
// strings (Provider), the audit file (Audit), the compression switches (Network) and
// the large-file roots (LargeFile) — each repository checked by the reader that uses it
// (its CheckSettings), so what is shown agrees with what a request gets.
// Stateless; thread-safe as far as the settings readers are.
#pragma once

#include "VvsConfigListing.h"

class VvsConfigRepositories {
 public:
  // Adds the rows; each repository that cannot be used is added to the listing's
  // problems (the reader's words: the file and the key), as is a compression variable
  // that is no switch.
  static void Collect(VvsConfigListing& listing);
};
