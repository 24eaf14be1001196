/*
 * Describes the naming adaptor and creates it around a component. The description ties the
 * interface's identifier and description to those of the component class.
 */
#include "TIEKROITestNamingKROTestComponent.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
// The component answers this interface itself, so the creator handed to CreateAdaptor has no
// extension to make.
KROBaseUnknown* CreateNoExtension() { return nullptr; }
}  // namespace

const KROMetaClass* TIEKROITestNamingKROTestComponent::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::Tie_InitMetaObject(IID_KROITestNaming, "KROITestNaming",
                                             KROITestNaming::MetaObject(),
                                             KROTestComponent::MetaObject(), KROMetaClass::Adaptor);
  });
}

KROBaseUnknown* CreateTIEKROITestNamingKROTestComponent(KROBaseUnknown* impl,
                                                        KROBaseUnknown* outer) {
  return TIEKROITestNamingKROTestComponent::CreateAdaptor(impl, outer, CreateNoExtension);
}
