// KROVVSVaultSettings: the soft components the host configures in the settings
// repository "Vault" (<settings dir>/Vault.json, read directly because the repository
// reads no arrays). Format and defaults: KROVVSUrlAndStreamManager.h.
#pragma once

#include <string>
#include <vector>

#include "KROTypes.h"
#include "KROVVSUnicodeStringHashtable.h"

struct KROVVSSoftComponentSetting {
  std::string module;
  std::string className;
  KROVVSUnicodeStringHashtable properties;
};

class KROVVSVaultSettings {
 public:
  // The module, class and properties of the configured components, in file order, or
  // the host default when there is no file or it has no "softComponents".
  // S_OK with components filled (replaced); entries that are not well formed are left
  // out, each with a line in problems (appended). E_FAIL with components empty and the
  // reason in problems when the file cannot be read or is not a JSON object, or
  // "softComponents" is not an array. E_OUTOFMEMORY. Reads the file at each call.
  static HRESULT ReadSoftComponents(std::vector<KROVVSSoftComponentSetting>& components,
                                    std::vector<std::string>& problems);
};
