// TIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent:
// KROIVVSSoftComponentLifeCycle of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Forwards the start and the end of a component's life, Init and Terminate, from
// KROIVVSSoftComponentLifeCycle to the KROPLMxVVSComponent behind the adaptor. No state about
// these calls is kept here, so a repeated Init or a Terminate without Init is passed on like any
// other call, and the component decides the result.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent,
                           KROIVVSSoftComponentLifeCycle, KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSSoftComponentLifeCycle, "KROIVVSSoftComponentLifeCycle",
          KROIVVSSoftComponentLifeCycle::MetaObject(), KROPLMxVVSComponent::MetaObject(),
          KROMetaClass::Adaptor);
    });
  }

  // The property table is passed by const reference and not copied here, so it has to stay alive
  // until the call returns.
  HRESULT Init(const KROVVSUnicodeStringHashtable& properties) override {
    return Impl()->Init(properties);
  }
  HRESULT Terminate() override { return Impl()->Terminate(); }
};

KROBaseUnknown* CreateTIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                          KROBaseUnknown* outer) {
  return TIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent::CreateAdaptor(
      impl, outer, KROPLMxVVSCreateNoExtension);
}
