// KROIVVSVaultUrlLifeCycleManager of the test component.
#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROTestVVSAdaptors.h"
#include "KROTestVVSComponent.h"
#include "KROTieAdaptor.h"

namespace {
// One slot for the whole class, null until a metaobject is stored; atomic, so threads may read and
// set it without a data race.
std::atomic<const KROMetaClass*> g_meta{nullptr};
// Handed to CreateAdaptor below as its third argument; the null result means there is no extension
// object to supply.
KROBaseUnknown* CreateNoExtension() { return nullptr; }
}  // namespace

// Presents KROTestVVSComponent through the vault URL interface. Each override forwards to Impl()
// and returns its HRESULT unchanged, so behaviour and failure codes are the component's own.
class TIEKROIVVSVaultUrlLifeCycleManagerKROTestVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSVaultUrlLifeCycleManagerKROTestVVSComponent,
                           KROIVVSVaultUrlLifeCycleManager, KROTestVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_meta, [] {
      // Ties the interface's IID and name to the metaobjects of both interface and component.
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSVaultUrlLifeCycleManager, "KROIVVSVaultUrlLifeCycleManager",
          KROIVVSVaultUrlLifeCycleManager::MetaObject(), KROTestVVSComponent::MetaObject(),
          KROMetaClass::Adaptor);
    });
  }
  HRESULT CreateUrl(const KROVVSUrl& model, KROVVSUrl& url) override {
    return Impl()->CreateUrl(model, url);
  }
  // The transaction pointer goes on as received, null included.
  HRESULT DeleteUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) override {
    return Impl()->DeleteUrl(url, transaction);
  }
  HRESULT ReleaseUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) override {
    return Impl()->ReleaseUrl(url, transaction);
  }
  HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) override {
    return Impl()->UrlPrefixToRegister(prefixes);
  }
};

// Callers need only this declaration, since the class is defined in this .cpp.
KROBaseUnknown* CreateTIEKROIVVSVaultUrlLifeCycleManagerKROTestVVSComponent(KROBaseUnknown* impl,
                                                                            KROBaseUnknown* outer) {
  return TIEKROIVVSVaultUrlLifeCycleManagerKROTestVVSComponent::CreateAdaptor(impl, outer,
                                                                              CreateNoExtension);
}
