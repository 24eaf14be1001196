/*
 * Gives counted items an identity based on their address: Hash and Cmp look at the pointer, not at
 * content.
 */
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

std::size_t KROOmxSharable::Hash() const { return std::hash<const void*>{}(this); }

int KROOmxSharable::Cmp(const KROOmxSharable* other) const {
  if (other == this) return 0;
  // std::less orders unrelated pointers consistently, which a plain < does not promise.
  return std::less<const KROOmxSharable*>{}(this, other) ? -1 : 1;
}
