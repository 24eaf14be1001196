// Adaptor exposing KROITestNaming of a KROTestComponent.
#pragma once

#include "KROTestComponent.h"
#include "KROTestPluginInterfaces.h"
#include "KROTieAdaptor.h"

// Forwards every operation to the component behind Impl(). The name is stored there, so it
// outlasts this adaptor as long as the component lives.
class TIEKROITestNamingKROTestComponent
    : public KROTieAdaptor<TIEKROITestNamingKROTestComponent, KROITestNaming, KROTestComponent> {
 public:
  static const KROMetaClass* MetaObject();

  void SetName(const KROUnicodeString& name) override { Impl()->SetName(name); }
  KROUnicodeString GetName() override { return Impl()->GetName(); }
  // Gives the component's address, so a caller can tell which object answered.
  const void* Identity() override { return Impl()->Identity(); }
};

KROBaseUnknown* CreateTIEKROITestNamingKROTestComponent(KROBaseUnknown* impl,
                                                        KROBaseUnknown* outer);
