#include "KROFileILockBytes2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "KRODurabilityBatch.h"
#include "KROErrnoResult.h"

namespace {
// Largest offset or size the file system API accepts.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}  // namespace

KROFileILockBytes2::KROFileILockBytes2(std::string path) : _path(std::move(path)) {}

KROFileILockBytes2::~KROFileILockBytes2() {
  if (_fd >= 0) ::close(_fd);
}

HRESULT KROFileILockBytes2::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROILockBytes2 || iid == IID_KROILockBytes || iid == IID_KROIUnknown) {
    *out = static_cast<KROILockBytes2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT KROFileILockBytes2::ReadAt(std::uint64_t offset, void* buffer, ULONG count,
                                   ULONG* read) {
  if (read) *read = 0;
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  if (!CanRead()) return STG_E_ACCESSDENIED;
  if (buffer == nullptr && count != 0) return E_INVALIDARG;
  if (offset > kMaxOffset) return E_INVALIDARG;
  ULONG done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count && offset + done <= kMaxOffset) {
    const ssize_t n = ::pread(_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read) *read = done;
      return KROResultFromErrno(errno);
    }
    if (n == 0) break;  // end of file
    done += static_cast<ULONG>(n);
  }
  if (read) *read = done;
  return S_OK;
}

HRESULT KROFileILockBytes2::WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                                    ULONG* written) {
  if (written) *written = 0;
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  if (!CanWrite()) return STG_E_ACCESSDENIED;
  if (buffer == nullptr && count != 0) return E_INVALIDARG;
  if (offset > kMaxOffset || count > kMaxOffset - offset) return E_INVALIDARG;
  ULONG done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      return KROResultFromErrno(errno);
    }
    if (n == 0) {  // no progress and no error: the device takes nothing more
      if (written) *written = done;
      return STG_E_WRITEFAULT;
    }
    done += static_cast<ULONG>(n);
  }
  if (written) *written = done;
  return S_OK;
}

HRESULT KROFileILockBytes2::Flush() {
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  if (!CanWrite()) return S_OK;  // nothing of ours to make durable
  if (KRODurabilityBatch::Defer(_fd)) return S_OK;  // the batch syncs its file system once
  while (::fdatasync(_fd) != 0) {
    if (errno != EINTR) return KROResultFromErrno(errno);
  }
  return S_OK;
}

HRESULT KROFileILockBytes2::SetSize(std::uint64_t size) {
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  if (!CanWrite()) return STG_E_ACCESSDENIED;
  if (size > kMaxOffset) return E_INVALIDARG;
  while (::ftruncate(_fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return KROResultFromErrno(errno);
  }
  return S_OK;
}

HRESULT KROFileILockBytes2::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_UNIMPLEMENTEDFUNCTION;
}

HRESULT KROFileILockBytes2::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_UNIMPLEMENTEDFUNCTION;
}

HRESULT KROFileILockBytes2::Stat(KROSTATSTG* stat, std::uint32_t) {
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  if (stat == nullptr) return E_INVALIDARG;
  struct stat st {};
  if (::fstat(_fd, &st) != 0) return KROResultFromErrno(errno);
  stat->cbSize = static_cast<std::uint64_t>(st.st_size);
  return S_OK;
}

HRESULT KROFileILockBytes2::Open(std::uint32_t mode, std::uint32_t, std::int64_t, std::int64_t*) {
  if (_fd >= 0) return STG_E_INVALIDFUNCTION;
  const std::uint32_t access = mode & KRO_STGM_ACCESS_MASK;
  int flags = O_CLOEXEC;
  switch (access) {
    case KRO_STGM_READ:
      flags |= O_RDONLY;
      break;
    case KRO_STGM_WRITE:
      flags |= O_WRONLY | O_CREAT;
      break;
    case KRO_STGM_READWRITE:
      flags |= O_RDWR | O_CREAT;
      break;
    default:
      return E_INVALIDARG;
  }
  if (access != KRO_STGM_READ && (mode & KRO_STGM_CREATE) != 0) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return KROResultFromErrno(errno);
  // A directory opens read-only without complaint but holds no bytes.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return KROResultFromErrno(error);
  }
  _fd = fd;
  _access = access;
  return S_OK;
}

HRESULT KROFileILockBytes2::Close(int) {
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  const int fd = _fd;
  _fd = -1;
  // The descriptor is gone even when close reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return KROResultFromErrno(errno);
  return S_OK;
}

HRESULT KROFileILockBytes2::Refresh() { return S_OK; }
