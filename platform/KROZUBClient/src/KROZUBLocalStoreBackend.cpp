/*
 * Keeps streams as plain files in one local directory, each with a small record of size and
 * digest. A stream comes in through a writer, through a batch, or by adopting a staged file, which
 * is moved if possible and copied if it lies on another file system. Bytes are synced before a
 * rename gives them their final name; the record and a directory sync follow. Reads go through
 * OpenStored, which uses a record only if it fits the opened file.
 */
#include "KROZUBLocalStoreBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "KROZUBFileDescriptor.h"
#include "KROZUBLocalStreamMeta.h"
#include "KROZUBLocalStreamReader.h"
#include "KROZUBLocalStreamWriter.h"
#include "KROZUBStoreFiles.h"
#include "KROZUBStagedFile.h"
#include "KROZUBStoreMd5.h"
#include "KROZUBStreamName.h"

namespace {
constexpr std::string_view kScheme = "file:";
constexpr std::string_view kPrefix = "file://";
constexpr std::size_t kCopyChunk = 1024 * 1024;

// MoveIn's answer when the staged file lies on another file system than the store.
constexpr HRESULT KRO_S_ZUB_OTHER_FILE_SYSTEM = static_cast<HRESULT>(0x00040203);

// Inode numbers are unique only within one file system, so the device has to match too.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Splits at "/" alone: "/a/../b" gives "", "a" and then "..", so the answer is true, while "/a..b"
// has no such component.
bool HasParentComponent(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// copy_file_range answers these when the two files cannot share it; the bytes then go
// through user space.
bool CopyRangeUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == EBADF || error == EPERM;
}
}  // namespace

HRESULT KROZUBLocalStoreBackend::FromActionUrl(const KROUnicodeString& actionUrl,
                                               std::unique_ptr<KROZUBStoreBackend>& backend) {
  backend.reset();
  const std::string_view url = actionUrl.view();
  // S_FALSE, with backend left null, means a URL of another kind. SUCCEEDED is true for it, so a
  // caller has to compare with S_OK or look at the pointer.
  if (url.substr(0, kScheme.size()) != kScheme) return S_FALSE;
  if (url.substr(0, kPrefix.size()) != kPrefix) return E_INVALIDARG;
  std::string_view path = url.substr(kPrefix.size());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos ||
      HasParentComponent(path)) {
    return E_INVALIDARG;
  }
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  try {
    backend = std::make_unique<KROZUBLocalStoreBackend>(std::string(path));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// An empty function selects the real sync. BeginBatch hands both functions on; this class's own
// Publish syncs through KROZUBStoreFiles directly.
KROZUBLocalStoreBackend::KROZUBLocalStoreBackend(std::string directory, KROZUBFileSystemSync sync,
                                                 KROZUBFileSystemSync syncDirectory)
    : _directory(std::move(directory)),
      _sync(sync ? std::move(sync) : KROZUBFileSystemSync(&KROZUBStoreFiles::SyncFileSystem)),
      _syncDirectory(syncDirectory ? std::move(syncDirectory)
                                   : KROZUBFileSystemSync([](int fd) { return KROZUBStoreFiles::SyncDirectory(fd); })) {}

HRESULT KROZUBLocalStoreBackend::Prepare() {
  // Only the first write creates the store: one that vanishes later makes writes fail
  // instead of being silently made again somewhere (under an unmounted mount point).
  if (_prepared.load()) return S_OK;
  HRESULT hr = KROZUBStoreFiles::CreateDirectories(_directory);
  if (SUCCEEDED(hr)) hr = KROZUBStoreFiles::CreateDirectories(MetaDirectory());
  if (SUCCEEDED(hr)) _prepared.store(true);
  return hr;
}

HRESULT KROZUBLocalStoreBackend::BeginPut(const KROUnicodeString& name,
                                          std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    const HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    return CreateWriter(name, nullptr, writer);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT KROZUBLocalStoreBackend::CreateWriter(const KROUnicodeString& name,
                                              KROZUBLocalStoreBatch* batch,
                                              std::unique_ptr<KROZUBStreamWriter>& writer) {
  KROZUBFileDescriptor file;
  std::string temporary;
  const HRESULT hr = KROZUBStoreFiles::CreateTemporary(_directory, file, temporary);
  if (FAILED(hr)) return hr;
  try {
    writer = std::make_unique<KROZUBLocalStreamWriter>(_directory, name.str(), std::move(file),
                                                       temporary, batch);
    return S_OK;
  } catch (const std::bad_alloc&) {
    // A writer whose construction threw runs no destructor, so the temporary file would stay
    // behind without this.
    KROZUBStoreFiles::RemoveTemporary(temporary);
    return E_OUTOFMEMORY;
  }
}

HRESULT KROZUBLocalStoreBackend::BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) {
  batch.reset();
  try {
    // The batch keeps a reference to this backend, so the backend must outlive it.
    batch = std::make_unique<KROZUBLocalStoreBatch>(*this, _sync, _syncDirectory);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Last step of MoveIn and CopyIn, after the rename. status must describe the renamed file, or the
// record will not match it later. A failed directory sync is returned although the stream already
// has its name.
HRESULT KROZUBLocalStoreBackend::Publish(const std::string& name, const struct stat& status,
                                         const KROZUBStreamInfo& info) {
  // Best effort, as in KROZUBLocalStreamWriter: the record only saves a later read.
  KROZUBLocalStreamMeta::Write(MetaDirectory(), MetaPath(name), KROZUBLocalFileIdentity::Of(status),
                               info);
  return KROZUBStoreFiles::SyncDirectory(_directory);
}

// The staged file is opened once, and the sync, digest and copy work on that descriptor. Its name
// in the folder may come to mean another file, so MoveIn and the final unlink compare before they
// rely on it.
HRESULT KROZUBLocalStoreBackend::AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                                           std::string_view relativePath, const KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name) || stagingRoot.empty()) return E_INVALIDARG;
  try {
    KROZUBStagedFile staged;
    HRESULT hr = staged.Open(stagingRoot, relativePath);
    if (FAILED(hr)) return hr;
    const struct stat& status = staged.Status();
    // Through another name the stream could still be written after it is stored.
    if (status.st_nlink != 1) return E_INVALIDARG;
    if (static_cast<std::uint64_t>(status.st_size) != info.size) return KRO_E_ZUB_SIZE_MISMATCH;
    hr = Prepare();
    if (FAILED(hr)) return hr;

    KROZUBStreamInfo stored = info;
    // The bytes must be on disk before a rename names them, or a crash could leave a stream with
    // incomplete content. Only a missing digest costs a read; a given one is recorded by the move
    // as it is.
    hr = staged.File().Sync();
    if (SUCCEEDED(hr) && stored.md5 == KROMD5::DEFAULT_KROMD5) {
      hr = KROZUBStoreFiles::Digest(staged.File().Get(), stored.md5);
    }
    if (FAILED(hr)) return hr;
    hr = MoveIn(staged, name.str(), stored);
    // This code counts as success for SUCCEEDED, so it has to be compared by value. Any other
    // result, good or bad, is final.
    if (hr != KRO_S_ZUB_OTHER_FILE_SYSTEM) return hr;

    hr = CopyIn(staged.File().Get(), name, stored);
    if (FAILED(hr)) return hr;
    // A copy leaves the staged file behind. It is removed only if its name still leads to the file
    // that was copied; a name already gone is fine. A failed unlink is reported although the
    // stream is stored by then.
    struct stat left {};
    if (::fstatat(staged.Folder(), staged.Name().c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(left, status) && ::unlinkat(staged.Folder(), staged.Name().c_str(), 0) != 0) {
      return KROZUBStoreFiles::FromErrno(errno);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT KROZUBLocalStoreBackend::MoveIn(KROZUBStagedFile& staged, const std::string& name,
                                        const KROZUBStreamInfo& info) {
  // First under a hidden name of the store, where it is checked to be the very file
  // that was opened: the staging folder may have changed since.
  KROZUBFileDescriptor reserved;
  std::string temporary;
  HRESULT hr = KROZUBStoreFiles::CreateTemporary(_directory, reserved, temporary);
  if (FAILED(hr)) return hr;
  reserved.Close();
  if (::renameat(staged.Folder(), staged.Name().c_str(), AT_FDCWD, temporary.c_str()) != 0) {
    // unlink may change errno, so it is saved first. EXDEV sends AdoptFile on to CopyIn, with the
    // staged file still in its place.
    const int error = errno;
    ::unlink(temporary.c_str());
    return error == EXDEV ? KRO_S_ZUB_OTHER_FILE_SYSTEM : KROZUBStoreFiles::FromErrno(error);
  }
  // RENAME_NOREPLACE keeps a file that has meanwhile taken the old name in the staging folder from
  // being overwritten.
  const auto giveBack = [&] {
    ::renameat2(AT_FDCWD, temporary.c_str(), staged.Folder(), staged.Name().c_str(), RENAME_NOREPLACE);
  };
  struct stat moved {};
  // lstat does not follow links, so a symbolic link moved here under the staged name shows its own
  // inode and is turned away.
  if (::lstat(temporary.c_str(), &moved) != 0 || !SameFile(moved, staged.Status())) {
    giveBack();
    return E_INVALIDARG;
  }
  const std::string finalPath = _directory + "/" + name;
  if (std::rename(temporary.c_str(), finalPath.c_str()) != 0) {
    const int error = errno;
    giveBack();
    return KROZUBStoreFiles::FromErrno(error);
  }
  // The status taken before the move still fits, because a rename keeps inode, size and
  // modification time.
  return Publish(name, staged.Status(), info);
}

// Copies source (from its start) into a temporary file of the store and renames it into
// place: in the kernel when the digest is known, else through a buffer that feeds the MD5.
HRESULT KROZUBLocalStoreBackend::CopyIn(int source, const KROUnicodeString& name,
                                        KROZUBStreamInfo& info) {
  KROZUBFileDescriptor target;
  std::string temporary;
  HRESULT hr = KROZUBStoreFiles::CreateTemporary(_directory, target, temporary);
  if (FAILED(hr)) return hr;
  // Removes the temporary file on each early return. keep is set only after the rename, when the
  // path is no longer in use.
  struct Cleanup {
    const std::string& path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) KROZUBStoreFiles::RemoveTemporary(path);
    }
  } cleanup{temporary};

  std::uint64_t copied = 0;
  bool inKernel = !(info.md5 == KROMD5::DEFAULT_KROMD5);
  while (inKernel && copied < info.size) {
    // The explicit offset makes the current position of source irrelevant, while target advances
    // its own. Short copies are normal: with 6 of 10 bytes moved, the next round asks for 4 from
    // offset 6.
    loff_t in = static_cast<loff_t>(copied);
    const ssize_t moved = ::copy_file_range(source, &in, target.Get(), nullptr,
                                            static_cast<std::size_t>(info.size - copied), 0);
    if (moved > 0) {
      copied += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved == 0) break;  // the file shrank meanwhile: the size check below refuses it
    if (errno == EINTR) continue;
    // Falling back works only before the first byte: the buffered path starts at offset 0, and
    // target would already hold a part of the file.
    if (copied != 0 || !CopyRangeUnsupported(errno)) return KROZUBStoreFiles::FromErrno(errno);
    inKernel = false;
  }
  // An empty file with a known digest skips both loops, and 0 equals info.size below.
  if (!inKernel && copied == 0) {
    KROZUBStoreMd5 md5;
    auto buffer = std::make_unique<char[]>(kCopyChunk);
    for (;;) {
      const ssize_t got = ::pread(source, buffer.get(), kCopyChunk, static_cast<off_t>(copied));
      if (got < 0) {
        if (errno == EINTR) continue;
        return KROZUBStoreFiles::FromErrno(errno);
      }
      if (got == 0) break;
      hr = md5.Update(buffer.get(), static_cast<std::size_t>(got));
      if (SUCCEEDED(hr)) hr = target.WriteAll(buffer.get(), static_cast<std::size_t>(got));
      if (FAILED(hr)) return hr;
      copied += static_cast<std::uint64_t>(got);
    }
    KROMD5 digest;
    hr = md5.Finish(digest);
    if (FAILED(hr)) return hr;
    if (info.md5 == KROMD5::DEFAULT_KROMD5) {
      info.md5 = digest;
    } else if (!(info.md5 == digest)) {
      return KRO_E_ZUB_CHECKSUM_MISMATCH;  // the bytes went through here anyway: check them
    }
  }
  // Catches a source that shrank and, after the buffered path, also one that grew, since that loop
  // reads to the end of the file.
  if (copied != info.size) return KRO_E_ZUB_SIZE_MISMATCH;

  struct stat status {};
  hr = target.Sync();
  // Taken after the last write and while target is open, so the record gets the inode and
  // modification time that the rename keeps.
  if (SUCCEEDED(hr) && ::fstat(target.Get(), &status) != 0) hr = KROZUBStoreFiles::FromErrno(errno);
  if (SUCCEEDED(hr)) hr = target.Close();
  if (FAILED(hr)) return hr;
  const std::string finalPath = _directory + "/" + name.str();
  hr = KROZUBStoreFiles::RenameTemporary(temporary, finalPath);
  if (FAILED(hr)) return hr;
  cleanup.keep = true;
  return Publish(name.str(), status, info);
}

HRESULT KROZUBLocalStoreBackend::OpenStored(const KROUnicodeString& name, KROZUBFileDescriptor& file,
                                            KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  const std::string path = _directory + "/" + name.str();
  // From here on the work goes through the descriptor, so a replacement of the stream cannot mix
  // old bytes with a new size. O_NOFOLLOW refuses a symbolic link as the last component.
  file = KROZUBFileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.IsOpen()) return KROZUBStoreFiles::FromErrno(errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return KROZUBStoreFiles::FromErrno(errno);
  if (!S_ISREG(status.st_mode)) return E_FAIL;
  const KROZUBLocalFileIdentity identity = KROZUBLocalFileIdentity::Of(status);
  if (KROZUBLocalStreamMeta::Read(MetaPath(name.str()), identity, info)) return S_OK;
  // No record for this very file (a crash between the renames, or a replacement under
  // way): its bytes are complete — only whole files are ever renamed in — so its digest
  // is computed and the record written again for the next reader.
  info.size = identity.size;
  const HRESULT hr = KROZUBStoreFiles::Digest(file.Get(), info.md5);
  if (FAILED(hr)) return hr;
  // identity belongs to the file that was read. If a writer replaced the stream during the digest,
  // this record does not fit the new file and the next read computes again.
  KROZUBLocalStreamMeta::Write(MetaDirectory(), MetaPath(name.str()), identity, info);
  return S_OK;
}

HRESULT KROZUBLocalStoreBackend::Get(const KROUnicodeString& name,
                                     std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  try {
    KROZUBFileDescriptor file;
    KROZUBStreamInfo info;
    const HRESULT hr = OpenStored(name, file, info);
    if (FAILED(hr)) return hr;
    reader = std::make_unique<KROZUBLocalStreamReader>(std::move(file), info);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Without a matching record this reads the whole file for its digest, as Get does. info changes
// only on success.
HRESULT KROZUBLocalStoreBackend::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  try {
    KROZUBFileDescriptor file;
    KROZUBStreamInfo found;
    const HRESULT hr = OpenStored(name, file, found);
    if (SUCCEEDED(hr)) info = found;
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

KROUnicodeString KROZUBLocalStoreBackend::LocalPath(const KROUnicodeString& name) const {
  if (!KROZUBStreamName::IsValid(name)) return {};
  return KROUnicodeString(_directory + "/" + name.str());
}
