/*
 * Describes the counting adaptor and creates it around a component. The description ties the
 * interface's identifier and description to the component's.
 */
#include "TIEKROITestCountingKROTestComponent.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
// The component itself answers this interface, so there is no extension to create and the creator
// passed to CreateAdaptor yields null.
KROBaseUnknown* CreateNoExtension() { return nullptr; }
}  // namespace

const KROMetaClass* TIEKROITestCountingKROTestComponent::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::Tie_InitMetaObject(IID_KROITestCounting, "KROITestCounting",
                                             KROITestCounting::MetaObject(),
                                             KROTestComponent::MetaObject(), KROMetaClass::Adaptor);
  });
}

KROBaseUnknown* CreateTIEKROITestCountingKROTestComponent(KROBaseUnknown* impl,
                                                          KROBaseUnknown* outer) {
  return TIEKROITestCountingKROTestComponent::CreateAdaptor(impl, outer, CreateNoExtension);
}
