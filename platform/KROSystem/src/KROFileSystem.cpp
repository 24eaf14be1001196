#include "KROFileSystem.h"

#include <fcntl.h>
#include <unistd.h>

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
}  // namespace

HRESULT KROFileSystem::CreateTemporary(const std::string& directory, KROFileDescriptor& file,
                                       std::string& path) {
  return CreateTemporary(directory, Temporary{}, file, path);
}

HRESULT KROFileSystem::CreateTemporary(const std::string& directory, const Temporary& form,
                                       KROFileDescriptor& file, std::string& path) {
  KROTempSweep::SweepOnce(directory, form.prefix, form.suffix);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = directory + "/" + KROTempName::Make(form.prefix);
    candidate += form.suffix;
    KROTempRegistry::Add(candidate);
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(form.mode));
    if (fd >= 0) {
      file = KROFileDescriptor(fd);
      path = std::move(candidate);
      return S_OK;
    }
    const int error = errno;
    KROTempRegistry::Remove(candidate);
    if (error != EEXIST) return KROResultFromErrno(error);
  }
  return E_FAIL;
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
