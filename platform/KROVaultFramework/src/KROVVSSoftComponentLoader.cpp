/*
 * Turns a module name and a class name into an initialised soft component and the URL schemes it
 * wants to serve. Load takes the steps in a fixed order: load the module, create the component,
 * query its other interfaces, call Init, then ask for the prefixes. An early return releases what
 * was acquired so far through the smart references and PrefixList, and access is set only after
 * the last step.
 */
#include "KROVVSSoftComponentLoader.h"

#include "KROExceptionResult.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"

namespace {

// Frees the URLs appended to the list, whatever happens to the registration.
class PrefixList {
 public:
  PrefixList() = default;
  // A copy would hold the same pointers and delete them a second time.
  PrefixList(const PrefixList&) = delete;
  PrefixList& operator=(const PrefixList&) = delete;
  ~PrefixList() {
    // The list counts from 1, and deleting a null entry does nothing.
    for (int i = 1; i <= _list.Size(); ++i) delete _list[i];
  }
  KROListPtrKROVVSUrl& List() { return _list; }

 private:
  KROListPtrKROVVSUrl _list;
};

std::string Named(const char* className) {
  return std::string("soft component \"") + className + "\"";
}

}  // namespace

HRESULT KROVVSSoftComponentLoader::Load(const char* moduleName, const char* className,
                                        const KROVVSUnicodeStringHashtable& properties,
                                        KROIVVSVaultAccess*& access,
                                        std::vector<std::string>& schemes, std::string& reason) {
  access = nullptr;
  try {
    HRESULT hr = KROObjectModeler::LoadModule(moduleName);
    if (FAILED(hr)) {
      reason = std::string("cannot load the module \"") + moduleName + "\" of " + Named(className) +
               ": " + KROObjectModeler::LastLoadError();
      return hr;
    }
    KROOmxSR<KROIVVSSoftComponentLifeCycle> lifeCycle;
    hr = KROObjectModeler::CreateInstance(className, IID_KROIVVSSoftComponentLifeCycle,
                                          lifeCycle.PutVoid());
    if (FAILED(hr)) {
      reason =
          hr == E_NOINTERFACE
              ? Named(className) + " does not offer KROIVVSSoftComponentLifeCycle"
              : std::string("the module \"") + moduleName + "\" creates no " + Named(className);
      return hr;
    }
    // Both remaining interfaces are queried before Init, so a component that lacks one is turned
    // away without having been initialised.
    KROOmxSR<KROIVVSVaultUrlLifeCycleManager> urls;
    hr = lifeCycle.QueryTo(IID_KROIVVSVaultUrlLifeCycleManager, &urls);
    if (FAILED(hr)) {
      reason = Named(className) + " does not offer KROIVVSVaultUrlLifeCycleManager";
      return hr;
    }
    KROOmxSR<KROIVVSVaultAccess> vaultAccess;
    hr = lifeCycle.QueryTo(IID_KROIVVSVaultAccess, &vaultAccess);
    if (FAILED(hr)) {
      reason = Named(className) + " does not offer KROIVVSVaultAccess";
      return hr;
    }

    hr = lifeCycle->Init(properties);
    if (FAILED(hr)) {
      reason = Named(className) + " refused its properties (Init failed)";
      return hr;
    }
    PrefixList prefixes;
    hr = urls->UrlPrefixToRegister(prefixes.List());
    if (FAILED(hr)) {
      reason = Named(className) + " gave no URL prefixes (UrlPrefixToRegister failed)";
      return hr;
    }
    std::vector<std::string> offered;
    for (int i = 1; i <= prefixes.List().Size(); ++i) {
      const KROVVSUrl* prefix = prefixes.List()[i];
      // Null entries and URLs without a protocol are skipped, so offered can be shorter than the
      // prefix list, or even empty while Load still succeeds.
      if (prefix != nullptr && !prefix->GetProtocol().IsEmpty()) {
        offered.emplace_back(prefix->GetProtocol().ConvertToChar());
      }
    }
    schemes.insert(schemes.end(), offered.begin(), offered.end());
    // Detach hands the reference to the caller and comes after the last step that can throw; until
    // then vaultAccess still owns it and access stays null.
    access = vaultAccess.Detach();
    return S_OK;
  } catch (...) {
    // Clearing cannot throw, whereas building a message could when memory is short; the caller
    // gets only the result code.
    reason.clear();
    return KROResultFromCaughtException();
  }
}
