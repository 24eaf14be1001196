/*
 * Supplies the default reference counting, interface queries, class answers and attached data
 * extensions of an object. A query by name is turned into an IID and joins the query by IID, which
 * returns the object itself when its class chain holds that interface and otherwise asks
 * KROClassDictionary for an adaptor factory. Extensions are looked up and attached under
 * ExtensionsGuard(), and the destructor, reached when Release drops the count to zero, releases
 * them.
 */
#include "KROBaseUnknown.h"

#include "KROBaseUnknownExtensions.h"
#include "KROClassDictionary.h"
#include "KROMetaClass.h"
#include "KROMetaClassRegistry.h"
#include "KROObjectModelerInternals.h"

namespace {

// The class an object "is": for an adaptor, the component it adapts (the extended
// component when the adaptor serves a data extension); for anything else its own class.
const KROMetaClass* ObjectClass(const KROMetaClass* meta) {
  if (!meta || meta->GetKind() != KROMetaClass::Adaptor || !meta->ImplementationMeta()) return meta;
  const KROMetaClass* impl = meta->ImplementationMeta();
  // An adaptor of a data extension that extends Part reports Part; while no description of that
  // name is registered, the extension's own class is the answer.
  if (impl->GetKind() == KROMetaClass::DataExtension) {
    if (const KROMetaClass* extended =
            KROMetaClassRegistry::Instance().Find(impl->ExtendedClassName()))
      return extended;
  }
  return impl;
}

std::atomic<const KROMetaClass*> g_baseUnknownMeta{nullptr};

}  // namespace

KROBaseUnknown::KROBaseUnknown() = default;

// The new object takes neither the source's count nor its extensions: both belong to references
// held on the source.
KROBaseUnknown::KROBaseUnknown(const KROBaseUnknown&) : KROIUnknown() {}

KROBaseUnknown& KROBaseUnknown::operator=(const KROBaseUnknown&) { return *this; }

KROBaseUnknown::~KROBaseUnknown() {
  if (!_extensions) return;
  // Last attached first, so a later extension never outlives one it may rely on.
  for (auto it = _extensions->attached.rbegin(); it != _extensions->attached.rend(); ++it)
    it->second->Release();
}

const KROMetaClass* KROBaseUnknown::MetaObject() {
  // A failed creation leaves the slot null, so the next call tries again.
  return obr::internal::LazyMetaObject(g_baseUnknownMeta, [] {
    return obr::internal::fct_RetrieveMetaObject("KROBaseUnknown", KROMetaClass::Implementation,
                                                 nullptr, "KROnull", "KROObjectModeler",
                                                 sizeof(KROBaseUnknown));
  });
}

HRESULT KROBaseUnknown::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const KROMetaClass* meta = GetMetaObject();
  bool servedHere = iid == IID_KROIUnknown;
  // Only Interface descriptions count, so the name-derived identifier of an implementation class
  // does not make a match.
  for (const KROMetaClass* m = meta; m && !servedHere; m = m->GetBase())
    servedHere = m->GetKind() == KROMetaClass::Interface && m->ClassId() == iid;
  if (servedHere) {
    AddRef();
    *out = this;
    return S_OK;
  }
  // Nothing is cached here: each query that gets this far runs the factory again.
  KROFillDictionary::AdaptorFactory factory = KROClassDictionary::Instance().FindAdaptor(meta, iid);
  if (!factory) return E_NOINTERFACE;
  KROBaseUnknown* adaptor = nullptr;
  try {
    adaptor = factory(this, nullptr);
  } catch (...) {
  }
  // A factory that throws is treated like one that returns null. A good result already carries the
  // caller's reference, so no AddRef follows.
  if (!adaptor) return E_OUTOFMEMORY;
  *out = adaptor;
  return S_OK;
}

HRESULT KROBaseUnknown::QueryInterface(const char* interfaceName, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const KROMetaClass* meta = KROMetaClassRegistry::Instance().Find(interfaceName);
  if (!meta || meta->GetKind() != KROMetaClass::Interface) return E_NOINTERFACE;
  return QueryInterface(meta->ClassId(), out);
}

ULONG KROBaseUnknown::AddRef() { return _refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG KROBaseUnknown::Release() {
  // Acquire-release makes writes by threads that released earlier visible to the one that deletes.
  // The result is kept in a local because the member is gone after the delete.
  const ULONG left = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT KROBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT KROBaseUnknown::GetTypeInfo(unsigned int, unsigned int, void** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT KROBaseUnknown::GetIDsOfNames(const IID&, char**, unsigned int, unsigned int, int*) {
  return E_NOTIMPL;
}

HRESULT KROBaseUnknown::Invoke(int, const IID&, unsigned int, unsigned short, void*, void*, void*,
                               unsigned int*) {
  return E_NOTIMPL;
}

const KROMetaClass* KROBaseUnknown::GetMetaObject() const { return MetaObject(); }

const char* KROBaseUnknown::IsA() const {
  const KROMetaClass* meta = ObjectClass(GetMetaObject());
  return meta ? meta->Name() : "";
}

bool KROBaseUnknown::IsAKindOf(const char* className) const {
  const KROMetaClass* meta = ObjectClass(GetMetaObject());
  return meta && meta->IsAKindOf(className);
}

KROBaseUnknown* KROBaseUnknown::GetImpl() { return this; }

bool KROBaseUnknown::IsNull() const { return false; }

bool KROBaseUnknown::IsEqual(const KROBaseUnknown* other) const {
  // GetImpl only reports identity; it changes nothing.
  return other && const_cast<KROBaseUnknown*>(this)->GetImpl() ==
                      const_cast<KROBaseUnknown*>(other)->GetImpl();
}

HRESULT KROBaseUnknown::ChangeComponentState(int) { return S_OK; }

// The returned pointer is borrowed: the attached list owns the reference that create() handed
// over, and none is added for the caller.
KROBaseUnknown* KROBaseUnknown::GetOrCreateExtension(const KROMetaClass* extensionClass,
                                                     KROBaseUnknown* (*create)()) {
  if (!extensionClass) return nullptr;
  {
    std::lock_guard<std::mutex> lock(ExtensionsGuard());
    if (_extensions) {
      if (KROBaseUnknown* found = _extensions->Find(extensionClass)) return found;
    }
  }
  // Without a creation function the call is a pure lookup.
  if (!create) return nullptr;
  // Created outside the lock: a creation function may itself reach the object modeler.
  KROBaseUnknown* made = nullptr;
  try {
    made = create();
  } catch (...) {
  }
  if (!made) return nullptr;
  KROBaseUnknown* attached = nullptr;
  {
    std::lock_guard<std::mutex> lock(ExtensionsGuard());
    try {
      if (!_extensions) _extensions = std::make_unique<KROBaseUnknownExtensions>();
      // The lock was dropped meanwhile, so look again. If threads A and B both missed above and A
      // attached first, B finds A's extension here, releases its own and returns A's.
      attached = _extensions->Find(extensionClass);
      if (!attached) {
        _extensions->attached.emplace_back(extensionClass, made);
        return made;
      }
    } catch (...) {
    }
  }
  // Another thread attached one first, or memory ran out: ours is not kept.
  made->Release();
  return attached;
}
