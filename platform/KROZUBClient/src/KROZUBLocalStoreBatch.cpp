/*
 * Stores many streams with one sync of the file system instead of one per file. Queue collects
 * finished temporary files; Commit syncs them together, then lets Publish rename each, write the
 * records and sync the directory. _pending and the results run in step by index, and the renamed
 * flag of an entry decides whether Discard removes its temporary file or Unpublish its final one.
 * A batch can be committed once.
 */
#include "KROZUBLocalStoreBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "KROZUBLocalStoreBackend.h"
#include "KROZUBStoreFiles.h"
#include "KROZUBStreamName.h"

KROZUBLocalStoreBatch::KROZUBLocalStoreBatch(KROZUBLocalStoreBackend& backend,
                                             KROZUBFileSystemSync sync,
                                             KROZUBFileSystemSync syncDirectory)
    : _backend(backend), _sync(std::move(sync)), _syncDirectory(std::move(syncDirectory)) {}

KROZUBLocalStoreBatch::~KROZUBLocalStoreBatch() { Discard(); }

// Renamed entries are skipped because their temporary path is gone. The destructor runs this too,
// so dropping a batch without Commit removes what was queued.
void KROZUBLocalStoreBatch::Discard() {
  for (const Pending& pending : _pending) {
    if (!pending.renamed) KROZUBStoreFiles::RemoveTemporary(pending.temporaryPath);
  }
  _pending.clear();
}

// Needs the names and inodes in _pending, so it must run before Discard clears them. If one name
// was queued twice, the earlier entry's inode no longer matches and it is passed over.
void KROZUBLocalStoreBatch::Unpublish() {
  for (const Pending& pending : _pending) {
    if (!pending.renamed) continue;
    // Only this batch's file: a writer that replaced it since keeps its stream.
    const std::string path = _backend.Directory() + "/" + pending.name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_ino != pending.identity.inode) continue;
    ::unlink(path.c_str());
    ::unlink(_backend.MetaPath(pending.name).c_str());
  }
  _syncDirectory(_directory.Get());  // best effort: the sync has just failed once
}

HRESULT KROZUBLocalStoreBatch::BeginPut(const KROUnicodeString& name,
                                        std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    const HRESULT hr = _backend.Prepare();
    if (FAILED(hr)) return hr;
    // Opened once, after Prepare has made the directory; both syncs of Commit use this descriptor.
    if (!_directory.IsOpen()) {
      _directory = KROZUBFileDescriptor(
          ::open(_backend.Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!_directory.IsOpen()) return KROZUBStoreFiles::FromErrno(errno);
    }
    return _backend.CreateWriter(name, this, writer);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void KROZUBLocalStoreBatch::Queue(const std::string& name, const std::string& temporaryPath,
                                  const struct stat& status, const KROZUBStreamInfo& info) {
  _pending.push_back({name, temporaryPath, KROZUBLocalFileIdentity::Of(status), info, false});
}

HRESULT KROZUBLocalStoreBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  results.clear();
  if (_committed) return STG_E_INVALIDFUNCTION;
  // Set before the work, so a failed Commit cannot be repeated and BeginPut is refused afterwards
  // too.
  _committed = true;
  if (_pending.empty()) return S_OK;
  try {
    // Built before the sync, while running out of memory can still be answered by dropping the
    // whole batch with no name given out.
    results.reserve(_pending.size());
    for (const Pending& pending : _pending) {
      results.push_back({KROUnicodeString(pending.name), S_OK, pending.info});
    }
  } catch (const std::bad_alloc&) {
    results.clear();
    Discard();
    return E_OUTOFMEMORY;
  }
  const HRESULT synced = _sync(_directory.Get());
  if (FAILED(synced)) {
    // Not one byte of the batch is known to be durable: none of it may get a name.
    for (KROZUBBatchResult& result : results) result.result = synced;
    Discard();
    return synced;
  }
  return Publish(results);
}

HRESULT KROZUBLocalStoreBatch::Publish(std::vector<KROZUBBatchResult>& results) {
  const std::string& directory = _backend.Directory();
  bool anyRenamed = false;
  for (std::size_t i = 0; i < _pending.size(); ++i) {
    Pending& pending = _pending[i];
    const std::string finalPath = directory + "/" + pending.name;
    // A failed rename spoils only its own stream. With three entries of which the second fails,
    // the first and third stay stored, results[1] holds the error, and that error is returned at
    // the end.
    const HRESULT renamed = KROZUBStoreFiles::RenameTemporary(pending.temporaryPath, finalPath);
    if (SUCCEEDED(renamed)) {
      pending.renamed = true;
      anyRenamed = true;
    } else {
      results[i].result = renamed;
    }
  }
  for (const Pending& pending : _pending) {
    // Best effort, as in KROZUBLocalStreamWriter: the record only saves a later read.
    if (pending.renamed) {
      KROZUBLocalStreamMeta::Write(_backend.MetaDirectory(), _backend.MetaPath(pending.name),
                                   pending.identity, pending.info);
    }
  }
  if (anyRenamed) {
    const HRESULT hr = _syncDirectory(_directory.Get());
    if (FAILED(hr)) {
      // Reported as not stored, so not left standing either: the caller keeps its
      // source and sends the stream again.
      Unpublish();
      for (KROZUBBatchResult& result : results) {
        // Keeps an earlier rename error instead of covering it with the sync error.
        if (SUCCEEDED(result.result)) result.result = hr;
      }
    }
  }
  Discard();  // what is left never got its name
  for (const KROZUBBatchResult& result : results) {
    if (FAILED(result.result)) return result.result;
  }
  return S_OK;
}
