// KROZUBLocalStoreBackend: a store kept in a local directory (action URL
// "file:///absolute/dir").
//
// Layout of the directory:
//   <name>                 the stream's bytes, exactly as sent
//   .meta/<name>.json      the size and MD5 recorded when it was stored (KROZUBLocalStreamMeta)
//   .tmp-<owner tag>       a stream being written; never visible under a stream name;
//                          left by a dead process, swept by the next writer (KROTempSweep)
// Stream names never begin with ".", so neither the records nor the temporary files can
// collide with a stream. The store directory is never created here (whoever owns the
// store makes it): every operation on a store whose directory is missing fails with
// KRO_E_ZUB_STORE_MISSING. The first write makes .meta inside it. Streams, records and
// .meta are private to the owner (0600 files, 0700 folder) whatever the umask. Streams
// are written crash-safely, one by one (KROZUBLocalStreamWriter) or many with one sync
// (KROZUBLocalStoreBatch); a stream is found again only by its exact name, and is
// described by its record only, never by its bytes: one whose file no longer has the
// recorded length, or has no record, reads as KRO_E_ZUB_STREAM_DAMAGED. Remove unlinks
// the stream's file, then its record, and syncs both folders (KROZUBLocalStreamMeta).
// Thread-safe; see KROZUBStoreBackend for the promises every backend keeps.
#pragma once

#include <memory>
#include <string>

#include "KROFileDescriptor.h"
#include "KROZUBLocalStoreBatch.h"
#include "KROZUBStoreBackend.h"

class KROFileDescriptor;
class KROZUBStagedFile;

class KROZUBLocalStoreBackend final : public KROZUBStoreBackend {
 public:
  // The backend of a "file://" action URL whose path is absolute ("file:///srv/main")
  // and holds no ".." component; no host part, the path taken literally (no percent
  // decoding); the registry's factory for "file". E_INVALIDARG (backend null) for any
  // other URL.
  static HRESULT FromActionUrl(const KROUnicodeString& actionUrl,
                               std::unique_ptr<KROZUBStoreBackend>& backend);

  // directory is absolute, without a trailing "/". Batches make their bytes durable with
  // sync (by default one syncfs of the store's file system) and their names with
  // syncDirectory (by default an fsync of the store's directory).
  explicit KROZUBLocalStoreBackend(std::string directory, KROZUBFileSystemSync sync = {},
                                   KROZUBFileSystemSync syncDirectory = {});

  using KROZUBStoreBackend::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                    std::string_view relativePath, const KROZUBStreamInfo& info) override;
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) override;
  HRESULT Remove(const KROUnicodeString& name) override;
  // All under one hold of the records lock, both folders synced once.
  HRESULT RemoveMany(std::span<const KROUnicodeString> names,
                     std::span<KROZUBRemoveResult> results) override;
  KROUnicodeString LocalPath(const KROUnicodeString& name) const override;

  const std::string& Directory() const { return _directory; }

 private:
  friend class KROZUBLocalStoreBatch;

  HRESULT Prepare();
  // A writer of name on a new temporary file, joined to batch when not null.
  HRESULT CreateWriter(const KROUnicodeString& name, KROZUBLocalStoreBatch* batch,
                       std::unique_ptr<KROZUBStreamWriter>& writer);
  HRESULT CopyIn(KROFileDescriptor& source, const KROUnicodeString& name, KROZUBStreamInfo& info);
  // Renames the staged file into place as name, with its record; KRO_S_ZUB_OTHER_FILE_SYSTEM
  // (nothing done) when it lies on another file system, E_INVALIDARG (and it is put back)
  // when what was renamed is not the file that was opened.
  HRESULT MoveIn(KROZUBStagedFile& staged, const std::string& name, const KROZUBStreamInfo& info);

  std::string _directory;
  KROZUBFileSystemSync _sync;
  KROZUBFileSystemSync _syncDirectory;
};
