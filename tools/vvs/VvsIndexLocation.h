// VvsIndexLocation: where the vault index lives.
//
// Beside the settings: <settings folder>/vault-index.sqlite, the settings folder being the
// one vvs reads its settings from ($KRO_SETTINGS_DIR, else $XDG_CONFIG_HOME/kro, else
// ~/.config/kro), also when it holds no settings file. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <string>

#include "KROTypes.h"

class VvsIndexLocation {
 public:
  static constexpr const char* kFileName = "vault-index.sqlite";

  // The index file. E_FAIL with problem when no settings folder can be told (no
  // KRO_SETTINGS_DIR, XDG_CONFIG_HOME or HOME).
  static HRESULT File(std::filesystem::path& file, std::string& problem);
  // Makes the folder of file when it is missing (its last level readable by its owner
  // only, as the settings folder it is). KROResultFromErrno's codes, problem naming it.
  static HRESULT MakeFolder(const std::filesystem::path& file, std::string& problem);
};
