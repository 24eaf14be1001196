// KROBaseUnknown: the base object of the object modeler.
//
// Every interface of the framework derives from it and begins with its sixteen
// operations: QueryInterface (by IID), AddRef, Release, the four automation operations,
// QueryInterface (by name), the destructor, GetMetaObject, IsA, IsAKindOf, GetImpl,
// IsNull, IsEqual, ChangeComponentState.
//
// A new object has one reference, owned by its creator; the last Release destroys it.
// Counts are atomic, so references may be taken and dropped on any thread.
// QueryInterface answers KROIUnknown, and any interface whose description is in the
// object's class chain, with the object itself; otherwise it asks the class dictionary
// for an adaptor registered for the object's class (or a class it derives from, or a
// data extension of one) and that interface, and hands out a new adaptor with one
// reference. Unregistered interface: E_NOINTERFACE and *out null; null out:
// E_INVALIDARG; the factory fails: E_OUTOFMEMORY.
//
// For an adaptor, IsA and IsAKindOf speak of the class it adapts (for an adaptor of a
// data extension, of the class the extension extends), so every interface of a
// component names the component.
#pragma once

#include <atomic>
#include <memory>

#include "KROIUnknown.h"
#include "KROObjectModeler_export.h"

class KROMetaClass;
struct KROBaseUnknownExtensions;

class KROOBJECTMODELER_EXPORT KROBaseUnknown : public KROIUnknown {
 public:
  KROBaseUnknown();
  // A copy is a new object: one reference, no extensions. Assignment changes neither
  // the count nor the extensions of the target.
  KROBaseUnknown(const KROBaseUnknown&);
  KROBaseUnknown& operator=(const KROBaseUnknown&);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Automation is not offered: E_NOTIMPL (GetTypeInfoCount answers 0 infos, S_OK).
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned int locale, void** info);
  virtual HRESULT GetIDsOfNames(const IID& iid, char** names, unsigned int count,
                                unsigned int locale, int* ids);
  virtual HRESULT Invoke(int id, const IID& iid, unsigned int locale, unsigned short flags,
                         void* params, void* result, void* exceptionInfo,
                         unsigned int* argumentError);
  // Query by interface name ("KROIVVSVaultAccess"): the name of an interface class
  // description, mapped to its IID; same result rules as by IID.
  virtual HRESULT QueryInterface(const char* interfaceName, void** out);
  ~KROBaseUnknown() override;
  virtual const KROMetaClass* GetMetaObject() const;
  // The class name of the object's class description.
  virtual const char* IsA() const;
  // Whether the object's class is, or derives from, the named class.
  virtual bool IsAKindOf(const char* className) const;
  // This object. IsNull: false. IsEqual: whether other has the same GetImpl().
  // ChangeComponentState: S_OK, nothing changes.
  virtual KROBaseUnknown* GetImpl();
  virtual bool IsNull() const;
  virtual bool IsEqual(const KROBaseUnknown* other) const;
  virtual HRESULT ChangeComponentState(int state);

  // The class description of KROBaseUnknown itself: "KROBaseUnknown", Implementation,
  // no base.
  static const KROMetaClass* MetaObject();

  // The data extension of the given class attached to this object, created through
  // create on first use and kept until this object is destroyed. Null when creation
  // fails. No reference is added. Thread-safe.
  KROBaseUnknown* GetOrCreateExtension(const KROMetaClass* extensionClass,
                                       KROBaseUnknown* (*create)());

 private:
  std::atomic<ULONG> _refCount{1};
  std::unique_ptr<KROBaseUnknownExtensions> _extensions;
};
