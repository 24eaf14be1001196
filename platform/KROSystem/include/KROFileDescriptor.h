// KROFileDescriptor: one open file descriptor, owned: closed when the object goes (or is
// assigned another), unless Release hands it back to the caller.
//
// Reads and writes retry on EINTR and short transfers. Failures come back as
// KROResultFromErrno's codes (STG_E_MEDIUMFULL for a full disk, STG_E_ACCESSDENIED for a
// read-only one, ...). No method throws. One object is not thread-safe; distinct objects are
// independent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KROFileDescriptor {
 public:
  KROFileDescriptor() = default;
  explicit KROFileDescriptor(int fd) : _fd(fd) {}
  ~KROFileDescriptor();
  KROFileDescriptor(KROFileDescriptor&& other) noexcept : _fd(other.Release()) {}
  KROFileDescriptor& operator=(KROFileDescriptor&& other) noexcept;
  KROFileDescriptor(const KROFileDescriptor&) = delete;
  KROFileDescriptor& operator=(const KROFileDescriptor&) = delete;

  int Get() const { return _fd; }
  bool IsOpen() const { return _fd >= 0; }
  int Release();

  // Writes all size bytes.
  HRESULT WriteAll(const void* data, std::size_t size);
  // Reads up to size bytes at the current position; *read is 0 at the end.
  HRESULT Read(void* data, std::size_t size, std::size_t* read);
  HRESULT Sync();
  // Makes copy a second descriptor (close-on-exec) of the same open file.
  HRESULT Duplicate(KROFileDescriptor& copy) const;
  // Closes now and reports what close says (a late write error on some file systems).
  HRESULT Close();

 private:
  int _fd = -1;
};
