/*
 * Keeps streams as plain files in one directory. New bytes come in either through a writer on a
 * temporary file, from BeginPut or a batch, or through AdoptFile, which takes over a finished file
 * from a staging folder: MoveIn renames it, and CopyIn copies it when the two folders lie on
 * different file systems. Both adoption routes end in KROZUBLocalStreamMeta::Place, which writes
 * the record before the file gets its stream name. Reading, describing and removing go through
 * KROZUBLocalStreamMeta too, built from the directory path where it is needed. Exceptions from the
 * public operations' work are turned into HRESULTs.
 */
#include "KROZUBLocalStoreBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROFileContentCopy.h"
#include "KROFileDescriptor.h"
#include "KROFileSystem.h"
#include "KROMD5Builder.h"
#include "KROTempRegistry.h"
#include "KROZUBLocalStreamMeta.h"
#include "KROZUBLocalStreamWriter.h"
#include "KROZUBStagedFile.h"
#include "KROZUBStreamName.h"
#include "KROZUBStreamTypes.h"

namespace {
constexpr std::string_view kPrefix = "file://";

// MoveIn's answer when the staged file lies on another file system than the store.
constexpr HRESULT KRO_S_ZUB_OTHER_FILE_SYSTEM = static_cast<HRESULT>(0x00040203);

// Inode numbers repeat between file systems, so the device is compared too. The callers hold the
// first file open, which keeps its inode from being given to another file in the meantime.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Compares whole components, so "/a/../b" splits into "", "a", ".." and "b" and is refused, while
// "/a..b" passes. The loop also runs with start equal to the size, where substr still gives an
// empty piece; the step past the end then stops it.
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

}  // namespace

HRESULT KROZUBLocalStoreBackend::FromActionUrl(const KROUnicodeString& actionUrl,
                                               std::unique_ptr<KROZUBStoreBackend>& backend) {
  backend.reset();
  const std::string_view url = actionUrl.view();
  // substr clamps to the length of a shorter URL, so this cannot throw. The comparison is
  // case-sensitive.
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
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

KROZUBLocalStoreBackend::KROZUBLocalStoreBackend(std::string directory, KROZUBFileSystemSync sync,
                                                 KROZUBFileSystemSync syncDirectory)
    : _directory(std::move(directory)),
      _sync(sync ? std::move(sync) : KROZUBFileSystemSync(&KROFileSystem::SyncFileSystem)),
      _syncDirectory(syncDirectory ? std::move(syncDirectory) : KROZUBFileSystemSync([](int fd) {
        // SyncDirectory is also called with a path in this file; the lambda picks the call that
        // takes a descriptor.
        return KROFileSystem::SyncDirectory(fd);
      })) {}

HRESULT KROZUBLocalStoreBackend::Prepare() {
  // The store folder is never made here: a store whose folder is missing (an unmounted
  // disk, a deleted folder) fails instead of filling whatever lies beneath.
  return KROZUBLocalStreamMeta(_directory).Prepare();
}

HRESULT KROZUBLocalStoreBackend::BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo*,
                                          std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    // Creates .meta before any bytes are accepted, since the stream's record has to be written
    // there later.
    const HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    return CreateWriter(name, nullptr, writer);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::CreateWriter(const KROUnicodeString& name,
                                              KROZUBLocalStoreBatch* batch,
                                              std::unique_ptr<KROZUBStreamWriter>& writer) {
  KROFileDescriptor file;
  std::string temporary;
  HRESULT hr = KROFileSystem::CreateTemporary(_directory, file, temporary);
  // Missing tells an absent store directory (KRO_E_ZUB_STORE_MISSING) from other causes, for which
  // it gives STG_E_FILENOTFOUND back.
  if (hr == STG_E_FILENOTFOUND) hr = KROZUBLocalStreamMeta(_directory).Missing();
  if (FAILED(hr)) return hr;
  try {
    // temporary is passed without std::move because the handler below still needs the path to
    // remove the file when the writer cannot be made.
    writer = std::make_unique<KROZUBLocalStreamWriter>(_directory, name.str(), std::move(file),
                                                       temporary, batch);
    return S_OK;
  } catch (...) {
    KROFileSystem::RemoveTemporary(temporary);
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) {
  batch.reset();
  try {
    batch = std::make_unique<KROZUBLocalStoreBatch>(*this, _sync, _syncDirectory);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::AdoptFile(const KROUnicodeString& name,
                                           const std::string& stagingRoot,
                                           std::string_view relativePath,
                                           const KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name) || stagingRoot.empty()) return E_INVALIDARG;
  // A missing store is told as such, whatever the staging folder holds.
  if (const HRESULT missing = KROZUBLocalStreamMeta(_directory).Missing();
      missing == KRO_E_ZUB_STORE_MISSING) {
    // Missing answers STG_E_FILENOTFOUND when the directory exists, which is no obstacle here, so
    // only this one code ends the adoption.
    return missing;
  }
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

    // A working copy, because the caller's info is const and a digest left at its default is
    // filled in here or in CopyIn before the record is written.
    KROZUBStreamInfo stored = info;
    // The bytes must be on disk before the file gets a stream name; otherwise a crash could leave
    // the name on incomplete content.
    hr = staged.File().Sync();
    if (SUCCEEDED(hr) && stored.md5 == KROMD5::DEFAULT_KROMD5) {
      hr = KROMD5Builder::Digest(staged.File().Get(), stored.md5);
    }
    if (FAILED(hr)) return hr;
    // The store's files are its owner's alone, whatever the staged file allowed.
    const bool privatise = (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    // Works on the open descriptor, so it changes the file that was checked even if its name now
    // leads elsewhere. A mode of 0644 has group and other bits set and becomes 0600; 0600 is left
    // alone.
    if (privatise && ::fchmod(staged.File().Get(), S_IRUSR | S_IWUSR) != 0) {
      return KROResultFromErrno(errno);
    }
    hr = MoveIn(staged, name.str(), stored);
    if (hr != S_OK && privatise)
      ::fchmod(staged.File().Get(), status.st_mode & 07777);  // not taken: as it was
    // The other-file-system answer is a success code, so FAILED would not notice it and it has to
    // be compared by value. Any other answer ends the adoption here.
    if (hr != KRO_S_ZUB_OTHER_FILE_SYSTEM) return hr;

    hr = CopyIn(staged.File(), name, stored);
    if (FAILED(hr)) return hr;
    struct stat left {};
    // A copy leaves the staged file behind, so it is unlinked, but only while its name still holds
    // the inode that was opened. A name that is gone or holds another file is left as it is, and
    // the adoption still succeeds.
    if (::fstatat(staged.Folder(), staged.Name().c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(left, status) && ::unlinkat(staged.Folder(), staged.Name().c_str(), 0) != 0) {
      return KROResultFromErrno(errno);
    }
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::MoveIn(KROZUBStagedFile& staged, const std::string& name,
                                        const KROZUBStreamInfo& info) {
  // First under a hidden name of the store, where it is checked to be the very file
  // that was opened: the staging folder may have changed since.
  KROFileDescriptor reserved;
  std::string temporary;
  HRESULT hr = KROFileSystem::CreateTemporary(_directory, reserved, temporary);
  if (FAILED(hr)) return hr;
  // Only the unique name is wanted: the rename below replaces the empty file that reserves it.
  reserved.Close();
  if (::renameat(staged.Folder(), staged.Name().c_str(), AT_FDCWD, temporary.c_str()) != 0) {
    // Saved first, because removing the temporary file may change errno.
    const int error = errno;
    KROFileSystem::RemoveTemporary(temporary);
    return error == EXDEV ? KRO_S_ZUB_OTHER_FILE_SYSTEM : KROResultFromErrno(error);
  }
  // RENAME_NOREPLACE protects a file that has taken the staged name in the meantime. The temporary
  // name leaves the registry whether or not the rename back works.
  const auto giveBack = [&] {
    ::renameat2(AT_FDCWD, temporary.c_str(), staged.Folder(), staged.Name().c_str(),
                RENAME_NOREPLACE);
    KROTempRegistry::Remove(temporary);
  };
  struct stat moved {};
  // lstat, because renaming a symbolic link moves the link itself, which must be compared and not
  // its target. If inode 41 was opened and 57 arrived, the file is handed back.
  if (::lstat(temporary.c_str(), &moved) != 0 || !SameFile(moved, staged.Status())) {
    giveBack();
    return E_INVALIDARG;
  }
  // A rename keeps the inode, so the pending record, which is filed under name and inode, still
  // matches the file after it takes its final name.
  hr = KROZUBLocalStreamMeta(_directory)
           .Place(temporary, name, static_cast<std::uint64_t>(moved.st_ino), info);
  if (FAILED(hr)) {
    giveBack();
    return hr;
  }
  // Makes the new name durable. The record's own rename inside .meta needs no sync here: the
  // pending record was already written durably, and readers look for that one first.
  return KROFileSystem::SyncDirectory(_directory);
}

// Copies source (from its start) into a temporary file of the store (KROFileContentCopy)
// and renames it into place; bytes that came through user space are checked against the
// digest (or give it).
HRESULT KROZUBLocalStoreBackend::CopyIn(KROFileDescriptor& source, const KROUnicodeString& name,
                                        KROZUBStreamInfo& info) {
  KROFileDescriptor target;
  std::string temporary;
  HRESULT hr = KROFileSystem::CreateTemporary(_directory, target, temporary);
  if (FAILED(hr)) return hr;
  // Removes the temporary file on every early return and on an exception. It refers to temporary,
  // so it must be declared after it and thus be destroyed before it.
  struct Cleanup {
    const std::string& path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) KROFileSystem::RemoveTemporary(path);
    }
  } cleanup{temporary};

  KROFileContentCopy::Move used = KROFileContentCopy::Move::Clone;
  std::uint64_t copied = 0;
  hr = KROFileContentCopy::Fill(source, target, used, copied);
  if (FAILED(hr)) return hr;
  if (copied != info.size) return KRO_E_ZUB_SIZE_MISMATCH;  // the file changed meanwhile
  if (used == KROFileContentCopy::Move::StreamedCopy || info.md5 == KROMD5::DEFAULT_KROMD5) {
    // The bytes went through user space: what arrived is checked.
    KROMD5 digest;
    // Digests the target and not the source, because the target is what will be stored. A digest
    // found here goes back through info into the record.
    hr = KROMD5Builder::Digest(target.Get(), digest);
    if (FAILED(hr)) return hr;
    if (info.md5 == KROMD5::DEFAULT_KROMD5) {
      info.md5 = digest;
    } else if (!(info.md5 == digest)) {
      return KRO_E_ZUB_CHECKSUM_MISMATCH;
    }
  }

  struct stat status {};
  // The first failure is kept and skips the steps after it. Sync and close both come before Place,
  // so an error from either is met while the file still has no stream name.
  hr = target.Sync();
  if (SUCCEEDED(hr) && ::fstat(target.Get(), &status) != 0) hr = KROResultFromErrno(errno);
  if (SUCCEEDED(hr)) hr = target.Close();
  if (FAILED(hr)) return hr;
  hr = KROZUBLocalStreamMeta(_directory)
           .Place(temporary, name.str(), static_cast<std::uint64_t>(status.st_ino), info);
  if (FAILED(hr)) return hr;
  cleanup.keep = true;  // the temporary file is the stream now
  return KROFileSystem::SyncDirectory(_directory);
}

HRESULT KROZUBLocalStoreBackend::Get(const KROUnicodeString& name,
                                     std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    KROFileDescriptor file;
    std::uint64_t fileSize = 0;
    KROZUBStreamInfo info;
    // Open retries until the file and the record belong to the same version, so the length check
    // below compares values that go together.
    const HRESULT hr = KROZUBLocalStreamMeta(_directory).Open(name.str(), file, fileSize, info);
    if (FAILED(hr)) return hr;
    // A file of another length than recorded cannot give the stream back; its MD5 is
    // checked by whoever reads it with the checksum control on.
    if (fileSize != info.size) return KRO_E_ZUB_STREAM_DAMAGED;
    // The reader owns the open descriptor. Replacing or removing the stream changes only the name,
    // so a read under way goes on with the version it opened.
    reader = std::make_unique<KROZUBFileStreamReader>(std::move(file), info);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    // Filled separately so that the caller's info stays untouched on failure. The values come from
    // the record; the stream's bytes are not read.
    KROZUBStreamInfo found;
    const HRESULT hr = KROZUBLocalStreamMeta(_directory).Describe(name.str(), found);
    if (SUCCEEDED(hr)) info = found;
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::Remove(const KROUnicodeString& name) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    return KROZUBLocalStreamMeta(_directory).Remove(name.str());
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBLocalStoreBackend::RemoveMany(std::span<const KROUnicodeString> names,
                                            std::span<KROZUBRemoveResult> results) {
  if (names.size() != results.size()) return E_INVALIDARG;
  try {
    // Invalid names are answered at once and the rest are packed together, with at remembering
    // their places. For "a", ".b", "c", valid holds "a" and "c" and at holds 0 and 2, so
    // removed[1] belongs in results[2].
    std::vector<std::string> valid;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (KROZUBStreamName::IsValid(names[i])) {
        valid.push_back(names[i].str());
        at.push_back(i);
      } else {
        results[i].result = E_INVALIDARG;
      }
    }
    std::vector<HRESULT> removed(valid.size(), E_FAIL);
    KROZUBLocalStreamMeta(_directory).RemoveMany(valid, removed);
    for (std::size_t j = 0; j < valid.size(); ++j) results[at[j]].result = removed[j];
    // Means only that every name was dealt with; whether a stream was removed stands in its own
    // result.
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Only builds the path, without looking whether the stream exists: "/srv/main" and "a" give
// "/srv/main/a". An invalid name gives an empty string.
KROUnicodeString KROZUBLocalStoreBackend::LocalPath(const KROUnicodeString& name) const {
  if (!KROZUBStreamName::IsValid(name)) return {};
  return KROUnicodeString(_directory + "/" + name.str());
}
