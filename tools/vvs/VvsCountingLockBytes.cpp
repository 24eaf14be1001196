#include "VvsCountingLockBytes.h"

#include <algorithm>

HRESULT VvsCountingLockBytes::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROIUnknown || iid == IID_KROILockBytes || iid == IID_KROILockBytes2) {
    *out = static_cast<KROILockBytes2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG VvsCountingLockBytes::AddRef() { return ++_references; }

ULONG VvsCountingLockBytes::Release() {
  const ULONG left = --_references;
  if (left == 0) delete this;
  return left;
}

HRESULT VvsCountingLockBytes::ReadAt(std::uint64_t, void*, ULONG, ULONG* read) {
  if (read != nullptr) *read = 0;
  return E_NOTIMPL;
}

HRESULT VvsCountingLockBytes::WriteAt(std::uint64_t offset, const void*, ULONG count,
                                      ULONG* written) {
  _reached = std::max(_reached, offset + count);
  if (written != nullptr) *written = count;
  return S_OK;
}

HRESULT VvsCountingLockBytes::Flush() { return S_OK; }

HRESULT VvsCountingLockBytes::SetSize(std::uint64_t size) {
  _reached = size;
  return S_OK;
}

HRESULT VvsCountingLockBytes::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT VvsCountingLockBytes::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT VvsCountingLockBytes::Stat(KROSTATSTG* stat, std::uint32_t) {
  if (stat == nullptr) return E_INVALIDARG;
  stat->cbSize = _reached;
  return S_OK;
}

HRESULT VvsCountingLockBytes::Open(std::uint32_t, std::uint32_t, std::int64_t, std::int64_t*) {
  return S_OK;
}

HRESULT VvsCountingLockBytes::Close(int) { return S_OK; }

HRESULT VvsCountingLockBytes::Refresh() { return S_OK; }
