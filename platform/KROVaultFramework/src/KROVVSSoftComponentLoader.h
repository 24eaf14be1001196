// KROVVSSoftComponentLoader: brings one soft component to life from its plug-in.
//
// Loads the plug-in through the object modeler, creates the component by class name,
// calls Init with the properties and UrlPrefixToRegister, and hands back the component's
// KROIVVSVaultAccess and the schemes it asked for. Holds no state; thread-safe as the
// object modeler and the component are.
#pragma once

#include <string>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROTypes.h"

class KROVVSSoftComponentLoader {
 public:
  // On success access holds the component with one reference (the caller releases it)
  // and schemes receives (appended) the protocols of the prefix URLs, in their order,
  // empty ones left out. The prefix URLs are freed here in every case.
  // On failure access is null, the component is released and reason says why: the
  // loader's code (E_INVALIDARG for a bad module name, E_FAIL when it cannot be loaded),
  // E_FAIL for an unknown class, E_NOINTERFACE when one of the three interfaces is
  // missing, Init's or UrlPrefixToRegister's failure, E_OUTOFMEMORY.
  static HRESULT Load(const char* moduleName, const char* className,
                      const KROVVSUnicodeStringHashtable& properties, KROIVVSVaultAccess*& access,
                      std::vector<std::string>& schemes, std::string& reason);
};
