/*
 * Gives the plug-in's component its class description, creation function and live count. The
 * description is fetched through g_meta, shared by the static and virtual accessors, while the
 * constructor and destructor report to the probe.
 */
#include "KROTestComponent.h"

#include <atomic>
#include <new>

#include "KROMetaClass.h"
#include "KROObjectModelerInternals.h"
#include "KROTestPluginProbe.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
}  // namespace

const KROMetaClass* KROTestComponent::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::fct_RetrieveMetaObject("KROTestComponent", KROMetaClass::Implementation,
                                                 KROBaseUnknown::MetaObject(), "KROnull",
                                                 "KROTestPlugin", sizeof(KROTestComponent));
  });
}

const KROMetaClass* KROTestComponent::GetMetaObject() const { return MetaObject(); }

// With nothrow a failed allocation yields null, so callers must check the result.
KROBaseUnknown* KROTestComponent::Create() { return new (std::nothrow) KROTestComponent(); }

KROTestComponent::KROTestComponent() { kro_test_plugin::ComponentBorn(); }

KROTestComponent::~KROTestComponent() { kro_test_plugin::ComponentDied(); }
