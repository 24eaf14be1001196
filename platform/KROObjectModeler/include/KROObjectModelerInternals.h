// obr::internal: the primitives that module code and generated adaptors call.
//
// Adaptor (TIE) objects expose one interface of an implementation object. An adaptor
// holds a reference on its implementation for as long as it lives, so the
// implementation outlives every adaptor handed out for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "KROBaseUnknown.h"
#include "KROMetaClass.h"
#include "KROObjectModeler_export.h"

namespace obr::internal {

// The object modeler's guard, taken while class descriptions are created. Recursive,
// because creating an adaptor description first obtains its implementation's.
KROOBJECTMODELER_EXPORT std::recursive_mutex& om_guard();

// The description of that name, created on the first call and the same object after
// (later calls' other arguments are ignored). Its ClassId is derived from the name, the
// same in every process. An empty or null extendedClassName is recorded as "KROnull".
// Null for a null name or when out of memory. Thread-safe.
KROOBJECTMODELER_EXPORT const KROMetaClass* fct_RetrieveMetaObject(const char* name, int kind,
                                                                   const KROMetaClass* base,
                                                                   const char* extendedClassName,
                                                                   const char* framework,
                                                                   std::size_t objectSize);
// The same for a class whose identifier is given: an interface class and its IID.
KROOBJECTMODELER_EXPORT const KROMetaClass* fct_RetrieveMetaObject(
    const char* name, int kind, const KROMetaClass* base, const char* extendedClassName,
    const char* framework, std::size_t objectSize, const IID& classId);

// The description of an adaptor class serving interface iid for the implementation:
// named after the interface, based on interfaceMeta, ClassId iid. One per
// (iid, implementation); the same object on later calls. Thread-safe.
KROOBJECTMODELER_EXPORT const KROMetaClass* Tie_InitMetaObject(
    const IID& iid, const char* interfaceName, const KROMetaClass* interfaceMeta,
    const KROMetaClass* implementationMeta, int kind);

// Returns slot's description, creating it with create() under om_guard on first use
// (checked once without the guard and again under it).
template <typename Create>
const KROMetaClass* LazyMetaObject(std::atomic<const KROMetaClass*>& slot, Create create) {
  const KROMetaClass* meta = slot.load(std::memory_order_acquire);
  if (meta) return meta;
  std::lock_guard<std::recursive_mutex> guard(om_guard());
  meta = slot.load(std::memory_order_relaxed);
  if (!meta) {
    meta = create();
    slot.store(meta, std::memory_order_release);
  }
  return meta;
}

using ExtensionCreateFn = KROBaseUnknown* (*)();

// Per adaptor class, process-wide: how to reach the data extension its operations run on.
struct TieContext {
  const KROMetaClass* extensionClass = nullptr;
  ExtensionCreateFn create = nullptr;
};

// The part of an adaptor that the primitives manage: the implementation and the count.
struct TieState {
  KROBaseUnknown* impl = nullptr;
  std::atomic<ULONG> count{0};
};

// Binds a new adaptor to its implementation (adding a reference on it) with a count of 1
// and records in the adaptor class's context slot the extension creation function and,
// when implKind is DataExtension, the extension class (the adaptor class's
// implementation). implClassId and outer are not used.
KROOBJECTMODELER_EXPORT void Tie_Construct(TieState& adaptor, const KROMetaClass* adaptorClass,
                                           KROBaseUnknown* impl, const IID& implClassId,
                                           int implKind, TieContext* contextSlot,
                                           ExtensionCreateFn createExtension,
                                           KROBaseUnknown* outer);
KROOBJECTMODELER_EXPORT ULONG Tie_AddRef(KROBaseUnknown* impl, int kind, std::atomic<ULONG>* count);
// Drops one reference; *destroy becomes true when it was the last.
KROOBJECTMODELER_EXPORT ULONG Tie_Release(bool* destroy, TieState& adaptor, int kind);
// Releases the adaptor's reference on its implementation.
KROOBJECTMODELER_EXPORT void Tie_Destruct(TieState& adaptor, int kind);
// The adaptor answers its own interface (and KROIUnknown) itself; every other query goes
// to the implementation, so any registered interface is reachable from any adaptor.
// E_INVALIDARG for a null out; flag is not used.
KROOBJECTMODELER_EXPORT HRESULT Tie_Query(KROBaseUnknown* adaptor, TieState& state,
                                          const KROMetaClass* adaptorClass, int flag,
                                          const IID& iid, void** out);

// Finds (or creates, first time) the data extension described by the context on the
// implementation, and holds a reference on it until the object goes out of scope.
// context is used when it names an extension class, else contextSlot. The extension is
// created with the slot's creation function (or, when it has none, the creation
// function registered under the extension's class name) and stays attached to impl
// (KROBaseUnknown::GetOrCreateExtension). When impl is itself of the extension class
// it is the extension.
class KROOBJECTMODELER_EXPORT Tie_StackCtx {
 public:
  Tie_StackCtx() = default;
  Tie_StackCtx(const Tie_StackCtx&) = delete;
  Tie_StackCtx& operator=(const Tie_StackCtx&) = delete;
  ~Tie_StackCtx();

  // Null when the extension cannot be created.
  KROBaseUnknown* Run(TieContext* context, TieContext* contextSlot, KROBaseUnknown* impl);

 private:
  KROBaseUnknown* _extension = nullptr;
};

}  // namespace obr::internal
