/*
 * Describes and creates the adaptor for a service answered by a data extension. CreateAdaptor
 * receives the extension's creation function, and ExtensionIdentity later goes from the bound
 * component to the extension object.
 */
#include "TIEKROITestExtensionServiceKROTestExtension.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
}  // namespace

const KROMetaClass* TIEKROITestExtensionServiceKROTestExtension::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::Tie_InitMetaObject(IID_KROITestExtensionService,
                                             "KROITestExtensionService",
                                             KROITestExtensionService::MetaObject(),
                                             KROTestExtension::MetaObject(), KROMetaClass::Adaptor);
  });
}

const void* TIEKROITestExtensionServiceKROTestExtension::ExtensionIdentity() {
  obr::internal::Tie_StackCtx context;
  // Impl is the component here, not the extension, so it is taken as KROBaseUnknown. The cast
  // below relies on Run yielding a KROTestExtension, and a null result is passed on as null.
  KROBaseUnknown* extension = context.Run(Context(), Context(), Impl<KROBaseUnknown>());
  return extension ? static_cast<KROTestExtension*>(extension)->ExtensionIdentity() : nullptr;
}

KROBaseUnknown* CreateTIEKROITestExtensionServiceKROTestExtension(KROBaseUnknown* impl,
                                                                  KROBaseUnknown* outer) {
  return TIEKROITestExtensionServiceKROTestExtension::CreateAdaptor(impl, outer,
                                                                    KROTestExtension::CreateItself);
}
