/*
 * Stands in front of another KROILockBytes2 and passes each file operation to it unchanged. The
 * wrapper has a reference count of its own, and holds its target until that count reaches zero.
 */
#include "KROILockBytes2Wrapper.h"

// Takes over the caller's reference: there is no AddRef here, yet the destructor releases one.
// target must not be null.
KROILockBytes2Wrapper::KROILockBytes2Wrapper(KROILockBytes2* target) : _target(target) {}

KROILockBytes2Wrapper::~KROILockBytes2Wrapper() { _target->Release(); }

HRESULT KROILockBytes2Wrapper::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  // These three are answered with the wrapper itself, so calls through the result still pass
  // through it.
  if (iid == IID_KROILockBytes2 || iid == IID_KROILockBytes || iid == IID_KROIUnknown) {
    *out = static_cast<KROILockBytes2*>(this);
    AddRef();
    return S_OK;
  }
  // For other interfaces the target answers, and what it hands out bypasses the wrapper and its
  // count.
  return _target->QueryInterface(iid, out);
}

ULONG KROILockBytes2Wrapper::AddRef() {
  // Relaxed is enough, as the caller already holds a reference that keeps the object alive.
  return _refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG KROILockBytes2Wrapper::Release() {
  // acq_rel lets the thread that deletes see what the others did before their release. fetch_sub
  // returns the old count, so 1 gives 0 left.
  const ULONG left = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // Returns the local, because _refCount may be gone by now.
  return left;
}

HRESULT KROILockBytes2Wrapper::ReadAt(std::uint64_t offset, void* buffer, ULONG count,
                                      ULONG* read) {
  return _target->ReadAt(offset, buffer, count, read);
}

HRESULT KROILockBytes2Wrapper::WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                                       ULONG* written) {
  return _target->WriteAt(offset, buffer, count, written);
}

HRESULT KROILockBytes2Wrapper::Flush() { return _target->Flush(); }

HRESULT KROILockBytes2Wrapper::SetSize(std::uint64_t size) { return _target->SetSize(size); }

HRESULT KROILockBytes2Wrapper::LockRegion(std::uint64_t offset, std::uint64_t count,
                                          std::uint32_t type) {
  return _target->LockRegion(offset, count, type);
}

HRESULT KROILockBytes2Wrapper::UnlockRegion(std::uint64_t offset, std::uint64_t count,
                                            std::uint32_t type) {
  return _target->UnlockRegion(offset, count, type);
}

HRESULT KROILockBytes2Wrapper::Stat(KROSTATSTG* stat, std::uint32_t flag) {
  return _target->Stat(stat, flag);
}

HRESULT KROILockBytes2Wrapper::Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
                                    std::int64_t* arg4) {
  return _target->Open(mode, arg2, arg3, arg4);
}

// Closes the target's session only; the reference to the target stays until the destructor.
HRESULT KROILockBytes2Wrapper::Close(int flag) { return _target->Close(flag); }

HRESULT KROILockBytes2Wrapper::Refresh() { return _target->Refresh(); }
