// Adaptor exposing KROITestCounting of a KROTestComponent.
#pragma once

#include "KROTestComponent.h"
#include "KROTestPluginInterfaces.h"
#include "KROTieAdaptor.h"

// Forwards every operation to the component behind Impl() and keeps no count of its own, so the
// number goes on from wherever the component's count stands.
class TIEKROITestCountingKROTestComponent
    : public KROTieAdaptor<TIEKROITestCountingKROTestComponent, KROITestCounting,
                           KROTestComponent> {
 public:
  static const KROMetaClass* MetaObject();

  int Increment() override { return Impl()->Increment(); }
  // Gives the component's address, not the adaptor's.
  const void* Identity() override { return Impl()->Identity(); }
};

KROBaseUnknown* CreateTIEKROITestCountingKROTestComponent(KROBaseUnknown* impl,
                                                          KROBaseUnknown* outer);
