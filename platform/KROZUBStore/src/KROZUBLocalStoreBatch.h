// KROZUBLocalStoreBatch: the batch of the local store (see KROZUBStoreBatch).
//
// Its writers leave each stream complete but not yet durable in its hidden temporary
// file; Commit then, in order: writes each stream's pending record
// (KROZUBLocalStreamMeta), makes all of them and the streams durable with one sync of the
// store's file system, puts each stream and its record in place under the records lock
// and syncs the directory once. A failed sync renames nothing and removes every temporary
// file and pending record, so a power loss at any moment leaves under a name either the
// old stream or a complete new one, each with its record. A failed directory sync removes
// the names the batch gave (and their records) again: a stream is stored only when it is
// durable under its name, so the check-in's receipt, which lists the entries that
// succeeded, names exactly what the store holds. Not thread-safe; the backend must
// outlive the batch, and the batch its writers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KROFileDescriptor.h"
#include "KROZUBStoreBackend.h"

class KROZUBLocalStoreBackend;

// Makes durable, through the open directory fd, every byte written to its file system
// (KROFileSystem::SyncFileSystem) or the directory's names (SyncDirectory); tests
// substitute failing ones.
using KROZUBFileSystemSync = std::function<HRESULT(int directoryFd)>;

class KROZUBLocalStoreBatch final : public KROZUBStoreBatch {
 public:
  KROZUBLocalStoreBatch(KROZUBLocalStoreBackend& backend, KROZUBFileSystemSync sync,
                        KROZUBFileSystemSync syncDirectory);
  ~KROZUBLocalStoreBatch() override;  // discards the streams not yet renamed
  KROZUBLocalStoreBatch(const KROZUBLocalStoreBatch&) = delete;
  KROZUBLocalStoreBatch& operator=(const KROZUBLocalStoreBatch&) = delete;

  using KROZUBStoreBatch::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override;

  // A writer's Commit hands over its verified, closed temporary file, which the batch
  // owns from then on. Throws std::bad_alloc (the file stays the caller's then).
  void Queue(const std::string& name, const std::string& temporaryPath, const struct stat& status,
             const KROZUBStreamInfo& info);

 private:
  struct Pending {
    std::string name;
    std::string temporaryPath;
    std::uint64_t inode = 0;
    KROZUBStreamInfo info;
    bool recorded = false;  // its pending record was written
    bool renamed = false;
  };

  // Writes the pending records; a stream whose record cannot be written fails alone.
  void Record(std::vector<KROZUBBatchResult>& results);
  HRESULT Publish(std::vector<KROZUBBatchResult>& results);
  // Removes the temporary files (and pending records) not renamed and forgets every stream.
  void Discard();
  // Takes back the names the batch gave, after they could not be made durable.
  void Unpublish();

  KROZUBLocalStoreBackend& _backend;
  KROZUBFileSystemSync _sync;
  KROZUBFileSystemSync _syncDirectory;
  // Opened before the first stream's bytes are written, so that the sync through it
  // reports a write-back failure of any of them.
  KROFileDescriptor _directory;
  std::vector<Pending> _pending;
  bool _committed = false;
};
