/*
 * Hands out the address of one member object from both getters and lets its methods answer with
 * fixed results, so a transfer can run to its end at no storage cost. The calls that open, write,
 * flush and close succeed, while reading, resizing, region locking and Stat report E_NOTIMPL. The
 * only thing that changes is the reference count.
 */
#include "KROVVSNullOutputStreamSource.h"

HRESULT KROVVSNullOutputStreamSource::getOutStream(KROILockBytes2*& oStream,
                                                   const KROUnicodeString& /*name*/,
                                                   int /*archive*/) {
  // No AddRef: the pointer leads to a member, so its lifetime does not depend on the count.
  oStream = &_lockBytes;
  return S_OK;
}

HRESULT KROVVSNullOutputStreamSource::getOutputStreamILB2(const KROUnicodeString& /*name*/,
                                                          KROILockBytes2*& oLockBytes) {
  oLockBytes = &_lockBytes;
  return S_OK;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::QueryInterface(const IID& /*iid*/,
                                                                    void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}

// The count only supplies the return values: from its start of 1, AddRef gives 2 and the matching
// Release gives 1.
ULONG KROVVSNullOutputStreamSource::NullLockBytes::AddRef() { return ++_count; }

ULONG KROVVSNullOutputStreamSource::NullLockBytes::Release() { return --_count; }

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::ReadAt(std::uint64_t, void*, ULONG,
                                                            ULONG* read) {
  // Set even though the call fails, so the caller finds 0 bytes instead of a leftover value.
  if (read != nullptr) *read = 0;
  return E_NOTIMPL;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::WriteAt(std::uint64_t, const void*,
                                                             ULONG count, ULONG* written) {
  // Reports the full count, as a smaller number would look like a short write to the client.
  if (written != nullptr) *written = count;
  return S_OK;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::Flush() { return S_OK; }

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::SetSize(std::uint64_t) { return E_NOTIMPL; }

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::LockRegion(std::uint64_t, std::uint64_t,
                                                                std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::UnlockRegion(std::uint64_t, std::uint64_t,
                                                                  std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::Stat(KROSTATSTG*, std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::Open(std::uint32_t, std::uint32_t,
                                                          std::int64_t, std::int64_t*) {
  return S_OK;
}

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::Close(int) { return S_OK; }

HRESULT KROVVSNullOutputStreamSource::NullLockBytes::Refresh() { return S_OK; }
