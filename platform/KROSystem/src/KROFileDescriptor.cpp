/*
 * Owns one POSIX descriptor, where a negative _fd means none is held. Assignment and Release hand
 * the ownership on, and the destructor closes what is left. The I/O calls turn errno into an
 * HRESULT.
 */
#include "KROFileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "KROErrnoResult.h"

KROFileDescriptor::~KROFileDescriptor() {
  if (_fd >= 0) ::close(_fd);
}

KROFileDescriptor& KROFileDescriptor::operator=(KROFileDescriptor&& other) noexcept {
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    // Release empties other, so the two objects never close the same number.
    _fd = other.Release();
  }
  return *this;
}

int KROFileDescriptor::Release() {
  const int fd = _fd;
  _fd = -1;
  return fd;
}

HRESULT KROFileDescriptor::Duplicate(KROFileDescriptor& copy) const {
  // The copy is a descriptor of its own but shares the file offset with this one.
  const int fd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return KROResultFromErrno(errno);
  copy = KROFileDescriptor(fd);
  return S_OK;
}

HRESULT KROFileDescriptor::WriteAll(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(_fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return KROResultFromErrno(errno);
    }
    // After a short write, say 4 of 10 bytes, the loop goes on with the remaining 6.
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return S_OK;
}

HRESULT KROFileDescriptor::Read(void* data, std::size_t size, std::size_t* read) {
  *read = 0;
  for (;;) {
    const ssize_t got = ::read(_fd, data, size);
    if (got >= 0) {
      *read = static_cast<std::size_t>(got);
      // Success with *read at 0 is the end of the file when size is not 0.
      return S_OK;
    }
    if (errno != EINTR) return KROResultFromErrno(errno);
  }
}

HRESULT KROFileDescriptor::Sync() { return ::fsync(_fd) == 0 ? S_OK : KROResultFromErrno(errno); }

HRESULT KROFileDescriptor::Close() {
  if (_fd < 0) return S_OK;
  // Release comes first, so even a failed close leaves _fd at -1 and the destructor cannot close a
  // number reused meanwhile.
  const int result = ::close(Release());
  return result == 0 || errno == EINTR ? S_OK : KROResultFromErrno(errno);
}
