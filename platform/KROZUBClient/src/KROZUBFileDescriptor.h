// KROZUBFileDescriptor: one open file descriptor, closed when the object goes.
//
// Reads and writes retry on EINTR and short transfers. Failures come back as the
// system framework's codes for errno (STG_E_MEDIUMFULL for a full disk,
// STG_E_ACCESSDENIED for a read-only one, ...). Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KROTypes.h"

class KROZUBFileDescriptor {
 public:
  KROZUBFileDescriptor() = default;
  explicit KROZUBFileDescriptor(int fd) : _fd(fd) {}
  ~KROZUBFileDescriptor();
  KROZUBFileDescriptor(KROZUBFileDescriptor&& other) noexcept : _fd(other.Release()) {}
  KROZUBFileDescriptor& operator=(KROZUBFileDescriptor&& other) noexcept;
  KROZUBFileDescriptor(const KROZUBFileDescriptor&) = delete;
  KROZUBFileDescriptor& operator=(const KROZUBFileDescriptor&) = delete;

  int Get() const { return _fd; }
  bool IsOpen() const { return _fd >= 0; }
  int Release();

  // Writes all size bytes.
  HRESULT WriteAll(const void* data, std::size_t size);
  // Reads up to size bytes at the current position; *read is 0 at the end.
  HRESULT Read(void* data, std::size_t size, std::size_t* read);
  HRESULT Sync();
  // Closes now and reports what close says (a late write error on some file systems).
  HRESULT Close();

 private:
  int _fd = -1;
};
