#include "KROFileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "KROErrnoResult.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

namespace {
constexpr int kNameAttempts = 16;
constexpr const char* kTemporaryPrefix = ".tmp-";
}  // namespace

HRESULT KROFileSystem::CreateTemporary(const std::string& directory, KROFileDescriptor& file,
                                       std::string& path) {
  KROTempSweep::SweepOnce(directory, kTemporaryPrefix);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = directory + "/" + KROTempName::Make(kTemporaryPrefix);
    KROTempRegistry::Add(candidate);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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

HRESULT KROFileSystem::RenameTemporary(const std::string& temporary, const std::string& path) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return KROResultFromErrno(errno);
  KROTempRegistry::Remove(temporary);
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
  if (::fsync(directoryFd) != 0 && errno != EINVAL && errno != EROFS) return KROResultFromErrno(errno);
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
