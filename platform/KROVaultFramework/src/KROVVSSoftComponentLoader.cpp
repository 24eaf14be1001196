#include "KROVVSSoftComponentLoader.h"

#include <memory>
#include <new>

#include "KROObjectModeler.h"

namespace {

struct Releaser {
  void operator()(KROBaseUnknown* object) const { object->Release(); }
};
template <typename Interface>
using Counted = std::unique_ptr<Interface, Releaser>;

// Frees the URLs appended to the list, whatever happens to the registration.
class PrefixList {
 public:
  PrefixList() = default;
  PrefixList(const PrefixList&) = delete;
  PrefixList& operator=(const PrefixList&) = delete;
  ~PrefixList() {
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
      reason = std::string("cannot load the module \"") + moduleName +
               "\" of " + Named(className) + ": " + KROObjectModeler::LastLoadError();
      return hr;
    }
    void* out = nullptr;
    hr = KROObjectModeler::CreateInstance(className, IID_KROIVVSSoftComponentLifeCycle, &out);
    if (FAILED(hr)) {
      reason = hr == E_NOINTERFACE
                   ? Named(className) + " does not offer KROIVVSSoftComponentLifeCycle"
                   : std::string("the module \"") + moduleName + "\" creates no " +
                         Named(className);
      return hr;
    }
    Counted<KROIVVSSoftComponentLifeCycle> lifeCycle(
        static_cast<KROIVVSSoftComponentLifeCycle*>(out));
    hr = lifeCycle->QueryInterface(IID_KROIVVSVaultUrlLifeCycleManager, &out);
    if (FAILED(hr)) {
      reason = Named(className) + " does not offer KROIVVSVaultUrlLifeCycleManager";
      return hr;
    }
    Counted<KROIVVSVaultUrlLifeCycleManager> urls(
        static_cast<KROIVVSVaultUrlLifeCycleManager*>(out));
    hr = lifeCycle->QueryInterface(IID_KROIVVSVaultAccess, &out);
    if (FAILED(hr)) {
      reason = Named(className) + " does not offer KROIVVSVaultAccess";
      return hr;
    }
    Counted<KROIVVSVaultAccess> vaultAccess(static_cast<KROIVVSVaultAccess*>(out));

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
      if (prefix != nullptr && !prefix->GetProtocol().IsEmpty()) {
        offered.emplace_back(prefix->GetProtocol().ConvertToChar());
      }
    }
    schemes.insert(schemes.end(), offered.begin(), offered.end());
    access = vaultAccess.release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    reason.clear();
    return E_OUTOFMEMORY;
  }
}
