/*
 * Wraps the POSIX calls around one owned descriptor: a negative _fd means nothing is owned, and
 * Release gives up ownership for both the moves and Close, so a number is not closed twice.
 */
#include "KROZUBFileDescriptor.h"

#include <unistd.h>

#include <cerrno>

#include "KROZUBStoreFiles.h"

KROZUBFileDescriptor::~KROZUBFileDescriptor() {
  if (_fd >= 0) ::close(_fd);
}

KROZUBFileDescriptor& KROZUBFileDescriptor::operator=(KROZUBFileDescriptor&& other) noexcept {
  // Without this test a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    _fd = other.Release();
  }
  return *this;
}

int KROZUBFileDescriptor::Release() {
  const int fd = _fd;
  _fd = -1;
  return fd;
}

HRESULT KROZUBFileDescriptor::WriteAll(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(_fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return KROZUBStoreFiles::FromErrno(errno);
    }
    // A short write goes on with the rest: if 4 of 10 bytes were taken, next moves by 4 and 6
    // remain.
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return S_OK;
}

HRESULT KROZUBFileDescriptor::Read(void* data, std::size_t size, std::size_t* read) {
  *read = 0;
  for (;;) {
    const ssize_t got = ::read(_fd, data, size);
    if (got >= 0) {
      *read = static_cast<std::size_t>(got);
      return S_OK;
    }
    if (errno != EINTR) return KROZUBStoreFiles::FromErrno(errno);
  }
}

HRESULT KROZUBFileDescriptor::Sync() {
  return ::fsync(_fd) == 0 ? S_OK : KROZUBStoreFiles::FromErrno(errno);
}

HRESULT KROZUBFileDescriptor::Close() {
  if (_fd < 0) return S_OK;
  // Release empties _fd before the close, so the destructor cannot close a reused number. EINTR
  // counts as closed, since Linux has freed the descriptor by then.
  const int result = ::close(Release());
  return result == 0 || errno == EINTR ? S_OK : KROZUBStoreFiles::FromErrno(errno);
}
