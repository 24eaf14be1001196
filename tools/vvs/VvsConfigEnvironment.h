// VvsConfigEnvironment: the rows of `vvs config` that no settings file gives — the
// settings and data folders, the vault index, and the environment variables the plug-in
// and its libraries read on their own (traces, logs, temporary folder, switches), each
// as set or as its default. Stateless; thread-safe.
#pragma once

#include "VvsConfigListing.h"

class VvsConfigEnvironment {
 public:
  // Add the rows (none of them can be wrong in a way a check would find): the folders
  // and the vault index, and the variables.
  static void CollectFolders(VvsConfigListing& listing);
  static void CollectVariables(VvsConfigListing& listing);
};
