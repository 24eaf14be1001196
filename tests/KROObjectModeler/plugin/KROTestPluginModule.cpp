// The test plug-in's registration table, run by the object modeler when the library loads.
#include <iterator>

#include "KROFillDictionary.h"
#include "KROOMModule.h"
#include "KROTestComponent.h"
#include "KROTestExtension.h"
#include "KROTestPluginProbe.h"
#include "TIEKROITestCountingKROTestComponent.h"
#include "TIEKROITestExtensionServiceKROTestExtension.h"
#include "TIEKROITestNamingKROTestComponent.h"

namespace {

// Declared ahead because the entries return the module, while g_module can only be defined after
// the table that lists them.
KROOMModule* Module();

KROOMModule* RegisterCreation() {
  kro_test_plugin::TableEntryRan();
  // Registered under the class name, so a component can be created from the string alone, without
  // linking to the class.
  KROFillDictionary::RegisterFunctionCreation("KROTestComponent", KROTestComponent::Create);
  return Module();
}

KROOMModule* RegisterNaming() {
  kro_test_plugin::TableEntryRan();
  KROFillDictionary::Register(KROTestComponent::MetaObject(), KROITestNaming::MetaObject(),
                              CreateTIEKROITestNamingKROTestComponent, nullptr, 1);
  return Module();
}

KROOMModule* RegisterCounting() {
  kro_test_plugin::TableEntryRan();
  KROFillDictionary::Register(KROTestComponent::MetaObject(), KROITestCounting::MetaObject(),
                              CreateTIEKROITestCountingKROTestComponent, nullptr, 1);
  return Module();
}

KROOMModule* RegisterExtensionService() {
  kro_test_plugin::TableEntryRan();
  // The interface is tied to the extension's description, not the component's, since the extension
  // is the object that answers it.
  KROFillDictionary::Register(KROTestExtension::MetaObject(),
                              KROITestExtensionService::MetaObject(),
                              CreateTIEKROITestExtensionServiceKROTestExtension, nullptr, 1);
  return Module();
}

// The description of the interface nobody serves exists, so it can be asked for by name.
KROOMModule* DescribeNotServed() {
  kro_test_plugin::TableEntryRan();
  KROITestNotServed::MetaObject();
  return Module();
}

// The first entry is null, so whoever walks the table must not call it. Five functions follow, and
// one full run raises the probe's table count by 5.
const KROOMRegistrationFn kTable[] = {
    nullptr,          RegisterCreation,         RegisterNaming,
    RegisterCounting, RegisterExtensionService, DescribeNotServed};

// Takes the table's bounds as a begin and end pair, so an added entry needs no count to be
// updated.
KROOMModule g_module(KROOMModuleInfo{"KROTestPlugin", std::begin(kTable), std::end(kTable)});

KROOMModule* Module() { return &g_module; }

}  // namespace
