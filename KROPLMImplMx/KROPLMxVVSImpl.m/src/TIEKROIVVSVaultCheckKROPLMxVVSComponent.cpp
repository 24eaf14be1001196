// TIEKROIVVSVaultCheckKROPLMxVVSComponent:
// KROIVVSVaultCheck of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Passes URL checks from KROIVVSVaultCheck to the KROPLMxVVSComponent. One call takes a whole list
// of URLs and has two results, the HRESULT and the list of reports, both of which come from the
// component as they are.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

// The second template argument is the interface whose operations are overridden here, the third
// the type on which Impl() calls them.
class TIEKROIVVSVaultCheckKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSVaultCheckKROPLMxVVSComponent, KROIVVSVaultCheck,
                           KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSVaultCheck, "KROIVVSVaultCheck", KROIVVSVaultCheck::MetaObject(),
          KROPLMxVVSComponent::MetaObject(), KROMetaClass::Adaptor);
    });
  }

  // reports is not cleared before the call, so a caller reusing a list should not count on the
  // adaptor to empty it.
  HRESULT CheckURLs(const KROListPtrKROVVSUrl& urls, KROListValKROVVSReport& reports) override {
    return Impl()->CheckURLs(urls, reports);
  }
};

KROBaseUnknown* CreateTIEKROIVVSVaultCheckKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                              KROBaseUnknown* outer) {
  return TIEKROIVVSVaultCheckKROPLMxVVSComponent::CreateAdaptor(impl, outer,
                                                                KROPLMxVVSCreateNoExtension);
}
