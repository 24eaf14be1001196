/*
 * The file system steps of a store: temporary files, renames, syncing, directories and digests. A
 * new file starts in CreateTemporary and ends in either RenameTemporary or RemoveTemporary, and
 * the registry lists its temporary name in between. Making a rename durable is a separate step,
 * SyncDirectory on the folder that holds the name. Failed system calls are mostly reported through
 * the one errno translation.
 */
#include "KROZUBStoreFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

// The system framework keeps its errno translation private to its sources; the store
// reuses that one function so that a full or read-only store reads like any other file.
#include "KROErrnoResult.h"
#include "KROHex.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"
#include "KROMD5Builder.h"

namespace {
constexpr std::size_t kChunk = 256 * 1024;
constexpr int kNameAttempts = 16;
constexpr const char* kTemporaryPrefix = ".tmp-";
}  // namespace

HRESULT KROZUBStoreFiles::FromErrno(int error) { return KROResultFromErrno(error); }

HRESULT KROZUBStoreFiles::CreateTemporary(const std::string& directory, KROFileDescriptor& file,
                                          std::string& path) {
  KROTempSweep::SweepOnce(directory, kTemporaryPrefix);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = directory + "/" + KROTempName::Make(kTemporaryPrefix);
    // Registered before the file exists, so an interruption right after open still finds the name.
    // A failed open takes it out again.
    KROTempRegistry::Add(candidate);
    // O_EXCL refuses an existing entry, so another writer's file is never opened or cut short. The
    // descriptor can only write: Digest needs another one, opened for reading.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      file = KROFileDescriptor(fd);
      path = std::move(candidate);
      return S_OK;
    }
    const int error = errno;
    KROTempRegistry::Remove(candidate);
    // Only a name already taken is worth another try; a full disk or a missing folder would fail
    // the same way again.
    if (error != EEXIST) return FromErrno(error);
  }
  return E_FAIL;
}

// Replaces an existing file at path in one step; both names must be on the same file system. After
// a failure the temporary file is still there and registered, so the caller still has to call
// RemoveTemporary.
HRESULT KROZUBStoreFiles::RenameTemporary(const std::string& temporary, const std::string& path) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return FromErrno(errno);
  KROTempRegistry::Remove(temporary);
  return S_OK;
}

// The result of unlink is not examined, so this may be called when the file is already gone.
void KROZUBStoreFiles::RemoveTemporary(const std::string& temporary) {
  ::unlink(temporary.c_str());
  KROTempRegistry::Remove(temporary);
}

HRESULT KROZUBStoreFiles::SyncDirectory(const std::string& directory) {
  KROFileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen()) return FromErrno(errno);
  return SyncDirectory(dir.Get());
}

HRESULT KROZUBStoreFiles::SyncDirectory(int directoryFd) {
  // Some file systems cannot sync a directory; their renames are as durable as they get.
  if (::fsync(directoryFd) != 0 && errno != EINVAL && errno != EROFS) return FromErrno(errno);
  return S_OK;
}

// Flushes the whole file system that holds fd, not just that file, so one call can cover many
// files written before it.
HRESULT KROZUBStoreFiles::SyncFileSystem(int fd) {
  return ::syncfs(fd) == 0 ? S_OK : FromErrno(errno);
}

// Starts writing out the range without waiting for it to finish. It is only a head start, so the
// result is ignored and durability still needs a sync.
void KROZUBStoreFiles::StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

HRESULT KROZUBStoreFiles::CreateDirectories(const std::string& directory) {
  std::error_code error;
  // Directories that already exist are not an error.
  std::filesystem::create_directories(directory, error);
  if (error) return FromErrno(error.value());
  if (!std::filesystem::is_directory(directory, error)) return E_FAIL;
  return S_OK;
}

// Reads with pread at its own offset, so the file position of fd is neither used nor moved. The
// whole file is digested, one chunk in memory at a time.
HRESULT KROZUBStoreFiles::Digest(int fd, KROMD5& digest) {
  auto buffer = std::make_unique<char[]>(kChunk);
  KROMD5Builder md5;
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.get(), kChunk, offset);
    if (got < 0) {
      // Interrupted by a signal before any byte came: the same offset is read again.
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (got == 0) break;
    const HRESULT hr = md5.Update(buffer.get(), static_cast<std::size_t>(got));
    if (FAILED(hr)) return hr;
    // A short read only moves the offset by what came; the end is a read of 0 bytes.
    offset += got;
  }
  return md5.Finish(digest);
}

std::string KROZUBStoreFiles::ToHex(const KROMD5& digest) {
  // 32 hex digits and the closing zero.
  char text[33];
  digest.ConvertToHexaString(text, sizeof text);
  return text;
}

bool KROZUBStoreFiles::FromHex(const std::string& text, KROMD5& digest) {
  // Decoded into a local array first, so digest keeps its value when the text is refused.
  std::array<std::uint8_t, 16> bytes{};
  if (!KROHex::Decode(text, bytes.data(), bytes.size(), KROHexAccept::EitherCase)) return false;
  digest = KROMD5(bytes);
  return true;
}
