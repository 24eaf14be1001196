// KROTestExtension: a data extension of KROTestComponent serving KROITestExtensionService.
#pragma once

#include "KROBaseUnknown.h"

class KROTestExtension : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  const KROMetaClass* GetMetaObject() const override;
  // A new extension (one reference), or null.
  static KROBaseUnknown* CreateItself();

  KROTestExtension();
  ~KROTestExtension() override;

  const void* ExtensionIdentity() const { return this; }
};
