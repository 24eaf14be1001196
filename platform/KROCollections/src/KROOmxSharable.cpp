#include "KROOmxSharable.h"

#include <functional>

HRESULT KROOmxSharable::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROIUnknown) {
    *out = static_cast<KROIUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG KROOmxSharable::AddRef() { return _refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG KROOmxSharable::Release() {
  const ULONG left = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::size_t KROOmxSharable::Hash() const { return std::hash<const void*>{}(this); }

int KROOmxSharable::Cmp(const KROOmxSharable* other) const {
  if (other == this) return 0;
  return std::less<const KROOmxSharable*>{}(this, other) ? -1 : 1;
}
