// TIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent:
// KROIVVSVaultUrlLifeCycleManager of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Brings the creation, deletion and release of vault URLs, and the list of URL prefixes to
// register, from KROIVVSVaultUrlLifeCycleManager to the KROPLMxVVSComponent. Deleting and
// releasing are separate operations of the component and are not interchangeable here. The adaptor
// keeps no record of the URLs it passes on.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent,
                           KROIVVSVaultUrlLifeCycleManager, KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSVaultUrlLifeCycleManager, "KROIVVSVaultUrlLifeCycleManager",
          KROIVVSVaultUrlLifeCycleManager::MetaObject(), KROPLMxVVSComponent::MetaObject(),
          KROMetaClass::Adaptor);
    });
  }

  // model is read-only and url receives the result. Unlike DeleteUrl and ReleaseUrl, this takes no
  // transaction, so the adaptor gives the component none to tie the new URL to.
  HRESULT CreateUrl(const KROVVSUrl& model, KROVVSUrl& url) override {
    return Impl()->CreateUrl(model, url);
  }
  HRESULT DeleteUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) override {
    return Impl()->DeleteUrl(url, transaction);
  }
  HRESULT ReleaseUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) override {
    return Impl()->ReleaseUrl(url, transaction);
  }
  // prefixes is the caller's own list, passed by reference and not emptied first.
  HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) override {
    return Impl()->UrlPrefixToRegister(prefixes);
  }
};

KROBaseUnknown* CreateTIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                            KROBaseUnknown* outer) {
  // KROPLMxVVSCreateNoExtension is passed because the operations run on the component itself; the
  // send factory's adaptor passes a real creation function, as its implementation is a separate
  // object.
  return TIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent::CreateAdaptor(
      impl, outer, KROPLMxVVSCreateNoExtension);
}
