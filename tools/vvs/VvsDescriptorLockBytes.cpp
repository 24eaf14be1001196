/*
 * Judges each write and size against one running total, the bytes the descriptor has taken, which
 * is shared with whoever made the object. Misplaced writes, wrong sizes and system errors go
 * through Fail, which holds on to the first of them.
 */
#include "VvsDescriptorLockBytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KROErrnoResult.h"

// After a broken pipe, a refused SetSize(0) still returns kVvsReaderGone, so the original cause is
// not hidden.
HRESULT VvsDescriptorLockBytes::Fail(HRESULT hr, const std::string& error) {
  if (SUCCEEDED(_writes.failure)) {
    _writes.failure = hr;
    _writes.error = error;
  }
  return _writes.failure;
}

HRESULT VvsDescriptorLockBytes::WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                                        ULONG* written) {
  if (written != nullptr) *written = 0;
  if (FAILED(_writes.failure)) return _writes.failure;
  // With 4096 bytes written, only offset 4096 passes; 0 and 8192 are both refused.
  if (offset != _writes.written) {
    return Fail(STG_E_INVALIDFUNCTION,
                "a write at byte " + std::to_string(offset) + " after " +
                    std::to_string(_writes.written) +
                    " bytes were written: bytes already written cannot be taken back");
  }
  if (count > 0 && buffer == nullptr) return E_INVALIDARG;
  const char* next = static_cast<const char*>(buffer);
  ULONG left = count;
  while (left > 0) {
    // A pipe may take fewer bytes than offered, so the loop goes on with the rest; an interrupted
    // call repeats the same bytes.
    const ssize_t done = ::write(_fd, next, left);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      const int error = errno;
      if (error == EPIPE) return Fail(kVvsReaderGone, "its reader went away");
      return Fail(KROResultFromErrno(error),
                  std::string("cannot be written (") + std::strerror(error) + ")");
    }
    next += done;
    left -= static_cast<ULONG>(done);
    // Counted per partial write, so the total stays exact when a later part fails.
    _writes.written += static_cast<std::uint64_t>(done);
  }
  if (written != nullptr) *written = count;
  return S_OK;
}

HRESULT VvsDescriptorLockBytes::SetSize(std::uint64_t size) {
  if (size == _writes.written) return S_OK;
  return Fail(STG_E_INVALIDFUNCTION, "asked to hold " + std::to_string(size) + " bytes after " +
                                         std::to_string(_writes.written) +
                                         " were written: bytes already written cannot be "
                                         "taken back");
}

HRESULT VvsDescriptorLockBytes::Stat(KROSTATSTG* stat, std::uint32_t) {
  if (stat == nullptr) return E_INVALIDARG;
  stat->cbSize = _writes.written;
  return S_OK;
}

HRESULT VvsDescriptorLockBytes::Open(std::uint32_t mode, std::uint32_t, std::int64_t,
                                     std::int64_t*) {
  if ((mode & KRO_STGM_ACCESS_MASK) == KRO_STGM_READ)
    return Fail(STG_E_INVALIDFUNCTION, "cannot be read back");
  return S_OK;
}
