/*
 * Keeps the bytes of one stream in a private buffer and exchanges them with the recorder only in
 * Open and Close. Open copies the stored bytes in and fixes the access, ReadAt and WriteAt work on
 * that copy, and Close stores it if the access included writing. Two objects on one URL therefore
 * do not see each other's writes until one has closed and the other opens afterwards, and an
 * object released without Close stores nothing.
 */
#include "KROTestVVSMemoryLockBytes.h"

#include <cstring>
#include <new>

#include "KROTestVVSRecorder.h"

KROILockBytes2* KROTestVVSMemoryLockBytes::Create(const std::string& url, Faults faults) {
  return new (std::nothrow) KROTestVVSMemoryLockBytes(url, faults);
}

KROTestVVSMemoryLockBytes::KROTestVVSMemoryLockBytes(std::string url, Faults faults)
    : _url(std::move(url)), _faults(faults) {}

HRESULT KROTestVVSMemoryLockBytes::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROILockBytes2 || iid == IID_KROIUnknown) {
    *out = static_cast<KROILockBytes2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT KROTestVVSMemoryLockBytes::ReadAt(std::uint64_t offset, void* buffer, ULONG count,
                                          ULONG* read) {
  if (!_open) return STG_E_INVALIDHANDLE;
  if (!_readable) return STG_E_ACCESSDENIED;
  if (_faults.failRead && offset > 0) return STG_E_READFAULT;
  // An offset at or past the end gives 0 instead of wrapping round in the unsigned subtraction.
  // With 5 bytes held, reading 10 at offset 3 copies 2 and still answers S_OK.
  const std::uint64_t available = offset < _bytes.size() ? _bytes.size() - offset : 0;
  const ULONG n = available < count ? static_cast<ULONG>(available) : count;
  if (n > 0) std::memcpy(buffer, _bytes.data() + offset, n);
  if (read) *read = n;
  return S_OK;
}

HRESULT KROTestVVSMemoryLockBytes::WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                                           ULONG* written) {
  if (!_open) return STG_E_INVALIDHANDLE;
  if (!_writing) return STG_E_ACCESSDENIED;
  // Records the count asked for, before a short write halves it.
  KROTestVVSRecorder::Instance().Written(count);
  // A short write also answers S_OK: of 5 bytes it takes 2, and only the written count tells the
  // caller.
  const ULONG n = _faults.shortWrite ? count / 2 : count;
  // Grows the buffer but never shrinks it; a gap between the old end and the offset is filled with
  // zero bytes.
  if (_bytes.size() < offset + n) _bytes.resize(offset + n);
  std::memcpy(_bytes.data() + offset, buffer, n);
  if (written) *written = n;
  return S_OK;
}

HRESULT KROTestVVSMemoryLockBytes::Flush() { return _open ? S_OK : STG_E_INVALIDHANDLE; }

HRESULT KROTestVVSMemoryLockBytes::SetSize(std::uint64_t size) {
  if (!_open) return STG_E_INVALIDHANDLE;
  if (!_writing) return STG_E_ACCESSDENIED;
  _bytes.resize(size);
  return S_OK;
}

HRESULT KROTestVVSMemoryLockBytes::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_UNIMPLEMENTEDFUNCTION;
}

HRESULT KROTestVVSMemoryLockBytes::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_UNIMPLEMENTEDFUNCTION;
}

HRESULT KROTestVVSMemoryLockBytes::Stat(KROSTATSTG* stat, std::uint32_t) {
  if (!_open) return STG_E_INVALIDHANDLE;
  if (stat == nullptr) return E_INVALIDARG;
  // Only the size is filled in; the other fields stay as the caller left them.
  stat->cbSize = _bytes.size();
  return S_OK;
}

HRESULT KROTestVVSMemoryLockBytes::Open(std::uint32_t mode, std::uint32_t, std::int64_t,
                                        std::int64_t*) {
  if (_open) return STG_E_INVALIDFUNCTION;
  const std::uint32_t access = mode & KRO_STGM_ACCESS_MASK;
  if (access != KRO_STGM_READ && access != KRO_STGM_WRITE && access != KRO_STGM_READWRITE) {
    return E_INVALIDARG;
  }
  // When nothing is stored, Stored leaves _bytes alone, so it may still hold data from an earlier
  // Open of this object; the clear below removes it.
  const bool known = KROTestVVSRecorder::Instance().Stored(_url, _bytes);
  if (access == KRO_STGM_READ && !known) return STG_E_FILENOTFOUND;
  // KRO_STGM_CREATE empties the stream only with write access; on a read-only open it has no
  // effect.
  if (!known || (access != KRO_STGM_READ && (mode & KRO_STGM_CREATE) != 0)) _bytes.clear();
  _readable = access != KRO_STGM_WRITE;
  _writing = access != KRO_STGM_READ;
  _open = true;
  return S_OK;
}

HRESULT KROTestVVSMemoryLockBytes::Close(int) {
  if (!_open) return STG_E_INVALIDHANDLE;
  // Cleared before the outcome is known, so a Close that fails has still closed the stream, and
  // calling it again answers STG_E_INVALIDHANDLE.
  _open = false;
  if (!_writing) return S_OK;
  if (_faults.failClose) return STG_E_WRITEFAULT;
  KROTestVVSRecorder::Instance().Store(_url, _bytes);
  return S_OK;
}

HRESULT KROTestVVSMemoryLockBytes::Refresh() { return S_OK; }
