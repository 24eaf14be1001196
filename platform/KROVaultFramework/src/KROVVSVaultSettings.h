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
  // S_OK with components filled (replaced). E_FAIL with components empty and the
  // problem in problems (appended; naming the file, the entry or key, and what is
  // expected: KROSettingsFile) when the file cannot be read, does not parse, holds an
  // unknown key, or an entry lacks its "module" or "class" text or has a property that
  // is not a text: a half-applied configuration would serve some schemes with the wrong
  // component. E_OUTOFMEMORY. Reads the file at each call.
  static HRESULT ReadSoftComponents(std::vector<KROVVSSoftComponentSetting>& components,
                                    std::vector<std::string>& problems);
};
