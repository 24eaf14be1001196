/*
 * Keeps the object alive by a count that QueryInterface and AddRef raise and Release lowers, and
 * refuses reads and region locks with fixed answers.
 */
#include "VvsWriteOnlyLockBytes.h"

HRESULT VvsWriteOnlyLockBytes::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROIUnknown || iid == IID_KROILockBytes || iid == IID_KROILockBytes2) {
    *out = static_cast<KROILockBytes2*>(this);
    // The caller owns this reference and must Release it.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG VvsWriteOnlyLockBytes::AddRef() { return ++_references; }

ULONG VvsWriteOnlyLockBytes::Release() {
  // Kept in a local because the count is gone once the object deletes itself.
  const ULONG left = --_references;
  if (left == 0) delete this;
  return left;
}

HRESULT VvsWriteOnlyLockBytes::ReadAt(std::uint64_t, void*, ULONG, ULONG* read) {
  if (read != nullptr) *read = 0;
  return E_NOTIMPL;
}

HRESULT VvsWriteOnlyLockBytes::Flush() { return S_OK; }

HRESULT VvsWriteOnlyLockBytes::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT VvsWriteOnlyLockBytes::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT VvsWriteOnlyLockBytes::Close(int) { return S_OK; }

HRESULT VvsWriteOnlyLockBytes::Refresh() { return S_OK; }
