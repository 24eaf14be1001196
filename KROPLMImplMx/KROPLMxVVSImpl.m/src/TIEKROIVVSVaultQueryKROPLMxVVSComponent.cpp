// TIEKROIVVSVaultQueryKROPLMxVVSComponent:
// KROIVVSVaultQuery of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Passes vault queries from KROIVVSVaultQuery to the KROPLMxVVSComponent, which fills the URL list
// and gives the result code. The query text is neither parsed nor checked on the way, so its
// syntax is a matter for the component.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSVaultQueryKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSVaultQueryKROPLMxVVSComponent, KROIVVSVaultQuery,
                           KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSVaultQuery, "KROIVVSVaultQuery", KROIVVSVaultQuery::MetaObject(),
          KROPLMxVVSComponent::MetaObject(), KROMetaClass::Adaptor);
    });
  }

  // urls goes to the component with whatever it already holds; the adaptor does not empty it, even
  // when the query fails.
  HRESULT QueryUrls(const KROUnicodeString& query, KROListPtrKROVVSUrl& urls) override {
    return Impl()->QueryUrls(query, urls);
  }
};

KROBaseUnknown* CreateTIEKROIVVSVaultQueryKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                              KROBaseUnknown* outer) {
  return TIEKROIVVSVaultQueryKROPLMxVVSComponent::CreateAdaptor(impl, outer,
                                                                KROPLMxVVSCreateNoExtension);
}
