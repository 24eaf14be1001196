// TIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent:
// KROIVVSSoftComponentTransactionManager of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Carries transaction boundaries from KROIVVSSoftComponentTransactionManager to the
// KROPLMxVVSComponent. The adaptor does not pair the two calls or remember which transactions are
// open; both reach the component as they come. Beginning a transaction here matters to bulk sends:
// for one begun through the component, KROPLMxVVSMassiveSend records the URL pairs with the
// transaction keeper instead of sending them.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent,
                           KROIVVSSoftComponentTransactionManager, KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSSoftComponentTransactionManager, "KROIVVSSoftComponentTransactionManager",
          KROIVVSSoftComponentTransactionManager::MetaObject(), KROPLMxVVSComponent::MetaObject(),
          KROMetaClass::Adaptor);
    });
  }

  // The pointer is passed on as given, null included, and the adaptor takes no reference to it.
  HRESULT BeginTransaction(KROVVSTransaction* transaction) override {
    return Impl()->BeginTransaction(transaction);
  }
  // Should receive the same transaction pointer as the matching BeginTransaction; no check is made
  // here that it was begun.
  HRESULT EndTransaction(KROVVSTransaction* transaction) override {
    return Impl()->EndTransaction(transaction);
  }
};

KROBaseUnknown* CreateTIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent(
    KROBaseUnknown* impl, KROBaseUnknown* outer) {
  return TIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent::CreateAdaptor(
      impl, outer, KROPLMxVVSCreateNoExtension);
}
