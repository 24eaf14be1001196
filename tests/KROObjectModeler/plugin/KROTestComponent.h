// KROTestComponent: the test plug-in's component, creatable as "KROTestComponent".
#pragma once

#include "KROBaseUnknown.h"
#include "KROUnicodeString.h"

class KROTestComponent : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  const KROMetaClass* GetMetaObject() const override;
  // A new component (one reference), or null.
  static KROBaseUnknown* Create();

  KROTestComponent();
  ~KROTestComponent() override;

  void SetName(const KROUnicodeString& name) { _name = name; }
  KROUnicodeString GetName() const { return _name; }
  int Increment() { return ++_count; }
  const void* Identity() const { return this; }

 private:
  KROUnicodeString _name;
  int _count = 0;
};
