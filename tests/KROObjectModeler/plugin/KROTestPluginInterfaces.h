// The interfaces of the test plug-in, shared by the plug-in and the programs that load it.
//
// Header-only, as both sides need them and neither links the other: each side builds its
// own copy of a description slot, and the object modeler hands both the same description
// because descriptions are unique per name.
#pragma once

#include <atomic>

#include "KROBaseUnknown.h"
#include "KROMetaClass.h"
#include "KROObjectModelerInternals.h"
#include "KROUnicodeString.h"

inline constexpr IID IID_KROITestNaming = {0x7e570001, 0x0001, 0x4000, {0xb0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_KROITestCounting = {
    0x7e570001, 0x0002, 0x4000, {0xb0, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_KROITestExtensionService = {
    0x7e570001, 0x0003, 0x4000, {0xb0, 0, 0, 0, 0, 0, 0, 3}};
// Described, but served by nobody.
inline constexpr IID IID_KROITestNotServed = {
    0x7e570001, 0x0004, 0x4000, {0xb0, 0, 0, 0, 0, 0, 0, 4}};

template <typename Interface>
const KROMetaClass* KROTestInterfaceMeta(const char* name, const IID& iid) {
  static std::atomic<const KROMetaClass*> slot{nullptr};
  return obr::internal::LazyMetaObject(slot, [&] {
    return obr::internal::fct_RetrieveMetaObject(name, KROMetaClass::Interface,
                                                 KROBaseUnknown::MetaObject(), "KROnull",
                                                 "KROTestPlugin", sizeof(Interface), iid);
  });
}

class KROITestNaming : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject() {
    return KROTestInterfaceMeta<KROITestNaming>("KROITestNaming", IID_KROITestNaming);
  }
  virtual void SetName(const KROUnicodeString& name) = 0;
  virtual KROUnicodeString GetName() = 0;
  // The object that answers the operations.
  virtual const void* Identity() = 0;
};

class KROITestCounting : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject() {
    return KROTestInterfaceMeta<KROITestCounting>("KROITestCounting", IID_KROITestCounting);
  }
  virtual int Increment() = 0;
  virtual const void* Identity() = 0;
};

// Served by the component's data extension.
class KROITestExtensionService : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject() {
    return KROTestInterfaceMeta<KROITestExtensionService>("KROITestExtensionService",
                                                          IID_KROITestExtensionService);
  }
  // The extension object that answers; null when none could be reached.
  virtual const void* ExtensionIdentity() = 0;
  // The component the adaptor is bound to.
  virtual const void* Component() = 0;
};

class KROITestNotServed : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject() {
    return KROTestInterfaceMeta<KROITestNotServed>("KROITestNotServed", IID_KROITestNotServed);
  }
};
