// Adaptor exposing KROITestExtensionService, served by the KROTestExtension attached to
// the component the adaptor is bound to.
#pragma once

#include "KROTestExtension.h"
#include "KROTestPluginInterfaces.h"
#include "KROTieAdaptor.h"

class TIEKROITestExtensionServiceKROTestExtension
    : public KROTieAdaptor<TIEKROITestExtensionServiceKROTestExtension, KROITestExtensionService,
                           KROTestExtension> {
 public:
  static const KROMetaClass* MetaObject();

  const void* ExtensionIdentity() override;
  const void* Component() override { return Impl<KROBaseUnknown>(); }
};

KROBaseUnknown* CreateTIEKROITestExtensionServiceKROTestExtension(KROBaseUnknown* impl,
                                                                  KROBaseUnknown* outer);
