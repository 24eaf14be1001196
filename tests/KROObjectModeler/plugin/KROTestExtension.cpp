/*
 * Gives the data extension its class description, creation function and counts. The description is
 * typed DataExtension and names KROTestComponent as the class it extends, and the constructor and
 * destructor keep the probe's extension counters in step.
 */
#include "KROTestExtension.h"

#include <atomic>
#include <new>

#include "KROMetaClass.h"
#include "KROObjectModelerInternals.h"
#include "KROTestPluginProbe.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
}  // namespace

const KROMetaClass* KROTestExtension::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::fct_RetrieveMetaObject("KROTestExtension", KROMetaClass::DataExtension,
                                                 KROBaseUnknown::MetaObject(), "KROTestComponent",
                                                 "KROTestPlugin", sizeof(KROTestExtension));
  });
}

const KROMetaClass* KROTestExtension::GetMetaObject() const { return MetaObject(); }

// With nothrow a failed allocation yields null instead of an exception.
KROBaseUnknown* KROTestExtension::CreateItself() { return new (std::nothrow) KROTestExtension(); }

KROTestExtension::KROTestExtension() { kro_test_plugin::ExtensionBorn(); }

KROTestExtension::~KROTestExtension() { kro_test_plugin::ExtensionDied(); }
