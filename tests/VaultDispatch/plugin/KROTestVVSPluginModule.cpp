// The test plug-in's registration table, run by the object modeler when the library loads.
#include <iterator>

#include "KROFillDictionary.h"
#include "KROIVVSInterfaces.h"
#include "KROOMModule.h"
#include "KROTestVVSAdaptors.h"
#include "KROTestVVSComponent.h"

namespace {

// Declared ahead because the functions below return the module, while the module is built from the
// table that lists them.
KROOMModule* Module();

KROOMModule* RegisterCreation() {
  KROFillDictionary::RegisterFunctionCreation("KROTestVVSComponent", &KROTestVVSComponent::Create);
  return Module();
}

// Each interface and factory pair gives its own function without parameters, so it can stand in
// the table as a plain function pointer.
template <typename Interface, KROFillDictionary::AdaptorFactory factory>
KROOMModule* RegisterAdaptor() {
  KROFillDictionary::Register(KROTestVVSComponent::MetaObject(), Interface::MetaObject(), factory,
                              nullptr, 1);
  return Module();
}

// Being constexpr, the table is complete before g_module's constructor runs.
constexpr KROOMRegistrationFn kTable[] = {
    nullptr,
    &RegisterCreation,
    &RegisterAdaptor<KROIVVSSoftComponentLifeCycle,
                     &CreateTIEKROIVVSSoftComponentLifeCycleKROTestVVSComponent>,
    &RegisterAdaptor<KROIVVSVaultUrlLifeCycleManager,
                     &CreateTIEKROIVVSVaultUrlLifeCycleManagerKROTestVVSComponent>,
    &RegisterAdaptor<KROIVVSVaultAccess, &CreateTIEKROIVVSVaultAccessKROTestVVSComponent>,
};

KROOMModule g_module(KROOMModuleInfo{"KROTestVVSPlugin", std::begin(kTable), std::end(kTable)});

// Only takes the address, so it can be called even while g_module is still being constructed.
KROOMModule* Module() { return &g_module; }

}  // namespace
