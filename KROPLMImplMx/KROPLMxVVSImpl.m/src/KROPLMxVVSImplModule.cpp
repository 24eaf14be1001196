// The module object of the plug-in and its registration table, which the object modeler
// runs when the library is loaded: the component's creation function, then its eight
// interface adaptors, then the send factory's adaptor. Registration results are not
// examined: a class or interface registered already keeps its first registration.

#include <iterator>

#include "KROFillDictionary.h"
#include "KROIVVSInterfaces.h"
#include "KROOMModule.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROPLMxVVSComponentSendFactory.h"

namespace {

KROOMModule* Module();

KROOMModule* RegisterComponentCreation() {
  KROFillDictionary::RegisterFunctionCreation("KROPLMxVVSComponent",
                                              &KROPLMxVVSComponent::CreateItself);
  return Module();
}

template <typename Interface, KROFillDictionary::AdaptorFactory factory>
KROOMModule* RegisterComponentAdaptor() {
  KROFillDictionary::Register(KROPLMxVVSComponent::MetaObject(), Interface::MetaObject(), factory,
                              nullptr, 1);
  return Module();
}

KROOMModule* RegisterSendFactoryAdaptor() {
  KROFillDictionary::Register(
      KROPLMxVVSComponentSendFactory::MetaObject(), KROIVVSMassiveSendExtFactory::MetaObject(),
      &CreateTIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory, nullptr, 1);
  return Module();
}

// Entry 0 stays empty: the object modeler runs entries 1 to n.
constexpr KROOMRegistrationFn kRegistrationTable[] = {
    nullptr,
    &RegisterComponentCreation,
    &RegisterComponentAdaptor<KROIVVSSoftComponent,
                              &CreateTIEKROIVVSSoftComponentKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSSoftComponentLifeCycle,
                              &CreateTIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSVaultAccess, &CreateTIEKROIVVSVaultAccessKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSVaultQuery, &CreateTIEKROIVVSVaultQueryKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSVaultUrlLifeCycleManager,
                              &CreateTIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSSoftComponentTransactionManager,
                              &CreateTIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSHardLinkManager,
                              &CreateTIEKROIVVSHardLinkManagerKROPLMxVVSComponent>,
    &RegisterComponentAdaptor<KROIVVSVaultCheck, &CreateTIEKROIVVSVaultCheckKROPLMxVVSComponent>,
    &RegisterSendFactoryAdaptor,
};

KROOMModule g_module(KROOMModuleInfo{"KROPLMxVVSImpl", std::begin(kRegistrationTable),
                                     std::end(kRegistrationTable)});

KROOMModule* Module() { return &g_module; }

}  // namespace
