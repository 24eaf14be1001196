#include "KROFileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "KROErrnoResult.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

namespace {
constexpr int kNameAttempts = 16;

// Set once linkat refused AT_EMPTY_PATH to this process (no privilege, on kernels that
// ask for one): from then on an anonymous file is named through /proc only.
std::atomic<bool> emptyPathRefused{false};

HRESULT PlaceFailure(const char* step, std::string* failure) {
  const int error = errno;
  if (failure != nullptr) {
    try {
      *failure = std::string(step) + ": " + std::strerror(error);
    } catch (...) {
      failure->clear();  // the code still tells
    }
  }
  return KROResultFromErrno(error);
}

// Whether /proc names this process's descriptors, so that any process can link an
// anonymous file (AT_EMPTY_PATH may need a privilege).
bool ProcNamesDescriptors() {
  static const bool present = ::access("/proc/self/fd", X_OK) == 0;
  return present;
}

// Makes an entry under fresh temporary names of form in directory until one is free:
// make(name) answers S_OK, STG_E_FILEALREADYEXISTS for a taken name, or a failure. The
// name is registered (KROTempRegistry) before make runs and while it stands.
template <typename Make>
HRESULT TakeTemporaryName(const std::string& directory, const KROFileSystem::Temporary& form,
                          std::string& path, Make make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = directory + "/" + KROTempName::Make(form.prefix);
    candidate += form.suffix;
    KROTempRegistry::Add(candidate);
    const HRESULT hr = make(candidate);
    if (SUCCEEDED(hr)) {
      path = std::move(candidate);
      return S_OK;
    }
    KROTempRegistry::Remove(candidate);
    if (hr != STG_E_FILEALREADYEXISTS) return hr;
  }
  return E_FAIL;
}
}  // namespace

HRESULT KROFileSystem::CreateTemporary(const std::string& directory, KROFileDescriptor& file,
                                       std::string& path) {
  return CreateTemporary(directory, Temporary{}, file, path);
}

HRESULT KROFileSystem::CreateTemporary(const std::string& directory, const Temporary& form,
                                       KROFileDescriptor& file, std::string& path) {
  KROTempSweep::SweepOnce(directory, form.prefix, form.suffix);
  return TakeTemporaryName(directory, form, path, [&](const std::string& candidate) -> HRESULT {
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(form.mode));
    if (fd < 0) return errno == EEXIST ? STG_E_FILEALREADYEXISTS : KROResultFromErrno(errno);
    file = KROFileDescriptor(fd);
    return S_OK;
  });
}

HRESULT KROFileSystem::CreateAnonymous(const std::string& directory, const Temporary& form,
                                       KROFileDescriptor& file) {
  if (!ProcNamesDescriptors()) return S_FALSE;
  KROTempSweep::SweepOnce(directory, form.prefix, form.suffix);
  const int fd =
      ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(form.mode));
  if (fd >= 0) {
    file = KROFileDescriptor(fd);
    return S_OK;
  }
  // A file system without anonymous files refuses them (EOPNOTSUPP, or EINVAL for the
  // flag); a kernel that does not know the flag opens the folder for writing (EISDIR).
  if (errno == EOPNOTSUPP || errno == EINVAL || errno == EISDIR) return S_FALSE;
  return KROResultFromErrno(errno);
}

HRESULT KROFileSystem::LinkAnonymous(const KROFileDescriptor& file, const std::string& path) {
  const bool tryEmptyPath = !emptyPathRefused.load(std::memory_order_relaxed);
  if (tryEmptyPath) {
    if (::linkat(file.Get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return S_OK;
    if (errno == EEXIST) return STG_E_FILEALREADYEXISTS;
    // The refusal of an unprivileged AT_EMPTY_PATH looks like a missing file.
    if (errno != ENOENT && errno != EPERM) return KROResultFromErrno(errno);
  }
  char name[40];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", file.Get());
  if (::linkat(AT_FDCWD, name, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno == EEXIST ? STG_E_FILEALREADYEXISTS : KROResultFromErrno(errno);
  if (tryEmptyPath) emptyPathRefused.store(true, std::memory_order_relaxed);
  return S_OK;
}

HRESULT KROFileSystem::LinkTemporary(const KROFileDescriptor& file, const std::string& directory,
                                     const Temporary& form, std::string& path) {
  return TakeTemporaryName(directory, form, path, [&](const std::string& candidate) -> HRESULT {
    return LinkAnonymous(file, candidate);
  });
}

HRESULT KROFileSystem::RenameTemporary(const std::string& temporary, const std::string& path,
                                       bool replace) {
  const HRESULT hr = PlaceFile(temporary, path, replace);
  if (FAILED(hr)) return hr;
  KROTempRegistry::Remove(temporary);
  return S_OK;
}

HRESULT KROFileSystem::PlaceFile(const std::string& from, const std::string& to, bool replace,
                                 std::string* failure) {
  const unsigned int flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return S_OK;
  if (errno == EEXIST && !replace) return STG_E_FILEALREADYEXISTS;
  if (errno != EINVAL || replace) return PlaceFailure("rename", failure);
  // The file system knows no rename flags. A new link never replaces a file either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return STG_E_FILEALREADYEXISTS;
    return PlaceFailure("link", failure);
  }
  // The file is in place already; a name left at from is only a second name of it.
  ::unlink(from.c_str());
  return S_OK;
}

void KROFileSystem::RemoveTemporary(const std::string& temporary) {
  ::unlink(temporary.c_str());
  KROTempRegistry::Remove(temporary);
}

HRESULT KROFileSystem::SyncDirectory(const std::string& directory) {
  KROFileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen()) return KROResultFromErrno(errno);
  return SyncDirectory(dir.Get());
}

HRESULT KROFileSystem::SyncDirectory(int directoryFd) {
  // Some file systems cannot sync a directory; their renames are as durable as they get.
  if (::fsync(directoryFd) != 0 && errno != EINVAL && errno != EROFS)
    return KROResultFromErrno(errno);
  return S_OK;
}

HRESULT KROFileSystem::SyncFileSystem(int fd) {
  return ::syncfs(fd) == 0 ? S_OK : KROResultFromErrno(errno);
}

void KROFileSystem::StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

HRESULT KROFileSystem::CreateDirectories(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return KROResultFromErrno(error.value());
  if (!std::filesystem::is_directory(directory, error)) return E_FAIL;
  return S_OK;
}
