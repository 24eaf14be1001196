// The reference-counting and query primitives shared by every adaptor (TIE) class.
#include <mutex>

#include "KROObjectModelerInternals.h"
#include "KROTieContextGuard.h"

namespace obr::internal {

// Takes a reference on impl that Tie_Destruct gives back, and starts the adaptor's own count at 1
// for its creator. The context slot is shared by the adaptor class and filled once: the first
// extension class and the first creation function stay, and later adaptors leave them alone.
void Tie_Construct(TieState& adaptor, const KROMetaClass* adaptorClass, KROBaseUnknown* impl,
                   const IID&, int implKind, TieContext* contextSlot,
                   ExtensionCreateFn createExtension, KROBaseUnknown*) {
  adaptor.impl = impl;
  if (impl) impl->AddRef();
  adaptor.count.store(1, std::memory_order_relaxed);
  if (!contextSlot) return;
  std::lock_guard<std::mutex> lock(TieContextGuard());
  if (implKind == KROMetaClass::DataExtension && adaptorClass && !contextSlot->extensionClass)
    contextSlot->extensionClass = adaptorClass->ImplementationMeta();
  if (createExtension && !contextSlot->create) contextSlot->create = createExtension;
}

ULONG Tie_AddRef(KROBaseUnknown*, int, std::atomic<ULONG>* count) {
  return count->fetch_add(1, std::memory_order_relaxed) + 1;
}

// fetch_sub returns the value before the subtraction: from 1, left is 0 and destroy becomes true.
// The acquire-release order makes other threads' earlier writes visible to the thread that
// destroys the adaptor.
ULONG Tie_Release(bool* destroy, TieState& adaptor, int) {
  const ULONG left = adaptor.count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (destroy) *destroy = left == 0;
  return left;
}

// The pointer is cleared before Release, so a repeated call finds null and does not release twice.
void Tie_Destruct(TieState& adaptor, int) {
  if (KROBaseUnknown* impl = adaptor.impl) {
    adaptor.impl = nullptr;
    impl->Release();
  }
}

HRESULT Tie_Query(KROBaseUnknown* adaptor, TieState& state, const KROMetaClass* adaptorClass, int,
                  const IID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Only these two identifiers are answered by the adaptor itself; any other goes to impl.
  if (iid == IID_KROIUnknown || (adaptorClass && iid == adaptorClass->ClassId())) {
    adaptor->AddRef();
    *out = adaptor;
    return S_OK;
  }
  if (!state.impl) return E_NOINTERFACE;
  return state.impl->QueryInterface(iid, out);
}

}  // namespace obr::internal
