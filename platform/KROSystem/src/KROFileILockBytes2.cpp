#include "KROFileILockBytes2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <string_view>

#include "KRODurabilityBatch.h"
#include "KROErrnoResult.h"
#include "KROFileDescriptor.h"

namespace {
// Largest offset or size the file system API accepts.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
// The hidden temporary a replacing session writes beside the file where it cannot write
// an anonymous one.
constexpr std::string_view kReplacementPrefix = ".kro-write-";
constexpr std::string_view kReplacementSuffix = ".partial";
}  // namespace

KROFileILockBytes2::KROFileILockBytes2(std::string path, bool replaceAtClose)
    : _path(std::move(path)), _replaceAtClose(replaceAtClose) {}

KROFileILockBytes2::~KROFileILockBytes2() {
  // A replacement not closed goes with its temporary (its own destructor); the file stays.
  if (!_replacement && _fd >= 0) ::close(_fd);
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

HRESULT KROFileILockBytes2::ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) {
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
  if (done != 0) _unsynced.store(true, std::memory_order_relaxed);
  return S_OK;
}

HRESULT KROFileILockBytes2::Flush() {
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  if (!CanWrite()) return S_OK;  // nothing of ours to make durable
  // Cleared first: a write that lands while the sync runs is counted again.
  _unsynced.store(false, std::memory_order_relaxed);
  if (KRODurabilityBatch::Defer(_fd)) return S_OK;  // the batch syncs its file system once
  while (::fdatasync(_fd) != 0) {
    if (errno == EINTR) continue;
    _unsynced.store(true, std::memory_order_relaxed);
    return KROResultFromErrno(errno);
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
  _unsynced.store(true, std::memory_order_relaxed);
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
    case KRO_STGM_READ: flags |= O_RDONLY; break;
    case KRO_STGM_WRITE: flags |= O_WRONLY | O_CREAT; break;
    case KRO_STGM_READWRITE: flags |= O_RDWR | O_CREAT; break;
    default: return E_INVALIDARG;
  }
  if (access != KRO_STGM_READ && (mode & KRO_STGM_CREATE) != 0) flags |= O_TRUNC;
  if (_replaceAtClose && access != KRO_STGM_READ) {
    if (const HRESULT hr = BeginReplacement(flags); hr != S_FALSE) {
      if (SUCCEEDED(hr)) _access = access;
      return hr;
    }
  }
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

HRESULT KROFileILockBytes2::BeginReplacement(int flags) {
  struct stat status {};
  const bool exists = ::lstat(_path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return S_FALSE;
  // Bytes that are kept are written in place; so is anything a rename would not simply
  // replace (a link, a device, a file of several names).
  const auto replaceable = [](const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
  };
  if (exists && ((flags & O_TRUNC) == 0 || !replaceable(status))) return S_FALSE;
  if (exists) {
    // This process must be allowed to write the file itself, as an open in place requires.
    KROFileDescriptor probe(
        ::open(_path.c_str(), (flags & O_ACCMODE) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!probe.IsOpen() || ::fstat(probe.Get(), &status) != 0 || !replaceable(status))
      return S_FALSE;
  }
  std::unique_ptr<KROAtomicFile> replacement(new (std::nothrow) KROAtomicFile());
  if (!replacement) return S_FALSE;
  KROAtomicFile::Options options;
  // Close syncs what Flush left (or a durability batch does); the name needs no more
  // than a file made in place gets.
  options.syncFile = false;
  options.syncDirectory = false;
  // No name before Close: making the file takes no lock on the folder's entries (which
  // writers of many files into one folder would queue on), and a crash leaves nothing.
  options.anonymous = true;
  // A new file as an open in place makes it; a replacing one private until it has the
  // old file's permissions.
  options.temporary = {kReplacementPrefix, kReplacementSuffix, exists ? 0600u : 0666u};
  // Where no temporary can be made beside the file, the open in place reports why.
  if (FAILED(replacement->Begin(_path, options))) return S_FALSE;
  const int fd = replacement->File().Get();
  if (exists) {
    // The new file stands where the old one did: its permissions, and its owner where
    // this process may give it (else this process's).
    if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd, status.st_uid, status.st_gid);
    }
    if (::fchmod(fd, status.st_mode & 07777) != 0) return S_FALSE;  // the temporary goes with it
  }
  _fd = fd;
  _replacement = std::move(replacement);
  _unsynced.store(false, std::memory_order_relaxed);
  return S_OK;
}

HRESULT KROFileILockBytes2::Close(int) {
  if (_fd < 0) return STG_E_INVALIDHANDLE;
  const int fd = _fd;
  _fd = -1;
  if (_replacement) return CommitReplacement();
  // The descriptor is gone even when close reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return KROResultFromErrno(errno);
  return S_OK;
}

HRESULT KROFileILockBytes2::CommitReplacement() {
  const std::unique_ptr<KROAtomicFile> replacement = std::move(_replacement);
  const int fd = replacement->File().Get();
  if (_unsynced.exchange(false, std::memory_order_relaxed) && !KRODurabilityBatch::Defer(fd)) {
    while (::fdatasync(fd) != 0) {
      if (errno == EINTR) continue;
      return KROResultFromErrno(errno);  // the temporary goes with replacement
    }
  }
  return replacement->Commit();
}

HRESULT KROFileILockBytes2::Refresh() { return S_OK; }
