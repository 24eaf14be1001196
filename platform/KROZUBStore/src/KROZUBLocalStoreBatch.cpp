/*
 * Collects finished temporary files from several writers and gives them their stream names
 * together, so that one file system sync serves them all. BeginPut hands out writers, Queue takes
 * in what they finish, and Commit runs Record, the sync and Publish in that order. The flags in
 * _pending carry the progress of each stream from step to step and tell Discard and Unpublish what
 * to undo. A batch can be committed once, whatever the outcome.
 */
#include "KROZUBLocalStoreBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROFileSystem.h"
#include "KROZUBLocalStoreBackend.h"
#include "KROZUBLocalStreamMeta.h"
#include "KROZUBStreamName.h"

KROZUBLocalStoreBatch::KROZUBLocalStoreBatch(KROZUBLocalStoreBackend& backend,
                                             KROZUBFileSystemSync sync,
                                             KROZUBFileSystemSync syncDirectory)
    : _backend(backend), _sync(std::move(sync)), _syncDirectory(std::move(syncDirectory)) {}

KROZUBLocalStoreBatch::~KROZUBLocalStoreBatch() { Discard(); }

// A renamed entry is skipped because its file now bears the stream's name. Clearing the list makes
// a second call, such as the destructor's after Commit, do nothing.
void KROZUBLocalStoreBatch::Discard() {
  const KROZUBLocalStreamMeta records(_backend.Directory());
  for (const Pending& pending : _pending) {
    if (pending.renamed) continue;
    KROFileSystem::RemoveTemporary(pending.temporaryPath);
    if (pending.recorded) records.DiscardPending(pending.name, pending.inode);
  }
  _pending.clear();
}

void KROZUBLocalStoreBatch::Unpublish() {
  const KROZUBLocalStreamMeta records(_backend.Directory());
  KROFileDescriptor lock;
  if (FAILED(records.Lock(lock))) return;  // the names stay, reported as not durable
  for (const Pending& pending : _pending) {
    // Uninstall compares the inode, so a newer version that another writer has since put under the
    // name stays.
    if (pending.renamed) records.Uninstall(pending.name, pending.inode);
  }
  _syncDirectory(_directory.Get());  // best effort: the sync has just failed once
}

HRESULT KROZUBLocalStoreBatch::BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo*,
                                        std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    const HRESULT hr = _backend.Prepare();
    if (FAILED(hr)) return hr;
    if (!_directory.IsOpen()) {
      _directory = KROFileDescriptor(
          ::open(_backend.Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!_directory.IsOpen()) return KROResultFromErrno(errno);
    }
    return _backend.CreateWriter(name, this, writer);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

void KROZUBLocalStoreBatch::Queue(const std::string& name, const std::string& temporaryPath,
                                  const struct stat& status, const KROZUBStreamInfo& info) {
  // The inode ties the file to its pending record and later shows whether the name still holds
  // this file.
  _pending.push_back(
      {name, temporaryPath, static_cast<std::uint64_t>(status.st_ino), info, false, false});
}

HRESULT KROZUBLocalStoreBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  results.clear();
  if (_committed) return STG_E_INVALIDFUNCTION;
  _committed = true;
  if (_pending.empty()) return S_OK;
  try {
    // The results are built before anything is written, so running out of memory here publishes
    // nothing. They keep the order of _pending, and Record and Publish rely on equal indexes.
    results.reserve(_pending.size());
    for (const Pending& pending : _pending) {
      results.push_back({KROUnicodeString(pending.name), S_OK, pending.info});
    }
  } catch (...) {
    results.clear();
    Discard();
    return KROResultFromCaughtException();
  }
  // Must come before the sync, which has to cover the records as well as the streams' bytes.
  Record(results);
  const HRESULT synced = _sync(_directory.Get());
  if (FAILED(synced)) {
    // Not one byte of the batch is known to be durable: none of it may get a name.
    for (KROZUBBatchResult& result : results) result.result = synced;
    Discard();
    return synced;
  }
  return Publish(results);
}

void KROZUBLocalStoreBatch::Record(std::vector<KROZUBBatchResult>& results) {
  const KROZUBLocalStreamMeta records(_backend.Directory());
  for (std::size_t i = 0; i < _pending.size(); ++i) {
    Pending& pending = _pending[i];
    // Made durable by the batch's one sync, before any stream gets its name.
    results[i].result =
        records.WritePending(pending.name, pending.inode, pending.info, /*durable=*/false);
    pending.recorded = SUCCEEDED(results[i].result);
  }
}

HRESULT KROZUBLocalStoreBatch::Publish(std::vector<KROZUBBatchResult>& results) {
  const KROZUBLocalStreamMeta records(_backend.Directory());
  bool anyRenamed = false;
  {
    // The lock must be released at the end of this block: Unpublish opens the lock file anew, and
    // flock would make it wait for this descriptor.
    KROFileDescriptor lock;
    const HRESULT locked = records.Lock(lock);
    for (std::size_t i = 0; i < _pending.size(); ++i) {
      Pending& pending = _pending[i];
      // Keeps the error Record stored for this stream; the others still go ahead.
      if (!pending.recorded) continue;
      results[i].result = FAILED(locked)
                              ? locked
                              : records.Install(pending.temporaryPath, pending.name, pending.inode);
      pending.renamed = SUCCEEDED(results[i].result);
      anyRenamed = anyRenamed || pending.renamed;
    }
  }
  if (anyRenamed) {
    const HRESULT hr = _syncDirectory(_directory.Get());
    if (FAILED(hr)) {
      // Reported as not stored, so not left standing either: the caller keeps its
      // source and sends the stream again.
      Unpublish();
      for (KROZUBBatchResult& result : results) {
        if (SUCCEEDED(result.result)) result.result = hr;
      }
    }
  }
  Discard();  // what is left never got its name
  // Gives the first failure in queue order. If the second of three streams fails, its error is
  // returned although the first and third may be stored, so callers must read the single results.
  for (const KROZUBBatchResult& result : results) {
    if (FAILED(result.result)) return result.result;
  }
  return S_OK;
}
