// KROZUBLocalStreamMeta: the size and MD5 of each stream of a local store, as recorded
// when the stream was stored, and the one step that puts a stream and its record in place.
//
// Each stream file <dir>/<name> has the record <dir>/.meta/<name>.json,
//   {"size": 1234, "md5": "<32 hex>"}
// holding what its bytes were when they came in. The record is the truth about the stream:
// it is never made from the file's bytes, so a file that no longer matches it is damaged.
// (Records of earlier releases carry "inode" and "mtimeNs" as well; they are ignored.)
//
// A new version of a stream gets its record before its file gets the name: the pending
// record <dir>/.meta/<name>.json~<inode of the new file> ("~" is in no stream name) is
// made durable, then the file is renamed into place (a rename keeps the inode), then the
// pending record is renamed over the record. After a crash anywhere in between, the
// name holds either the old file, whose record is untouched, or the new file, whose
// pending record has its inode. So the record of a file is its pending record when one
// has the file's inode and size, else the record. Writers rename under the store's
// records lock (flock of <dir>/.meta/.lock), so that two versions of one name stored at
// once cannot leave one's record beside the other's file; readers take no lock (a
// read-only store is read as any other) but confirm that the name still holds the file
// whose record they read. Records and the lock file are made 0600 in a 0700 folder.
// Stateless apart from the directory; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "KROFileDescriptor.h"
#include "KROTypes.h"
#include "KROZUBStoreBackend.h"

class KROZUBLocalStreamMeta {
 public:
  // directory is the store's folder (absolute, no trailing "/").
  explicit KROZUBLocalStreamMeta(std::string directory);

  // Makes the records folder when it is missing (inside an existing store folder only).
  HRESULT Prepare() const;
  // Writes the pending record of the file (by its inode) that is to become name; whole
  // or not at all. durable: synced with its folder before returning; otherwise the
  // caller makes it durable (a sync of the file system) before the file gets the name.
  // System failures as KROResultFromErrno.
  HRESULT WritePending(const std::string& name, std::uint64_t inode, const KROZUBStreamInfo& info,
                       bool durable) const;
  // Removes the pending record of a file that will not get the name.
  void DiscardPending(const std::string& name, std::uint64_t inode) const;
  // Takes the store's records lock, held until lock is closed.
  HRESULT Lock(KROFileDescriptor& lock) const;
  // With the lock held: renames the file at temporaryPath (inode, its pending record
  // written) over <dir>/<name>, then its pending record over the record, and removes
  // the pending record a crash may have left for the file it replaced. On a failed rename
  // the pending record is removed and nothing changed. Only that rename's failure is
  // reported: a pending record left in place still describes its file.
  // crossDevice (when given) tells whether the rename failed because the file is on
  // another file system.
  HRESULT Install(const std::string& temporaryPath, const std::string& name, std::uint64_t inode,
                  bool* crossDevice = nullptr) const;
  // The whole step for one stream: WritePending (durable), then Install under the lock.
  // On failure the file is still at temporaryPath; on success the caller syncs the store
  // folder to make the name durable.
  HRESULT Place(const std::string& temporaryPath, const std::string& name, std::uint64_t inode,
                const KROZUBStreamInfo& info, bool* crossDevice = nullptr) const;
  // With the lock held: takes back name and its record when the name still holds the
  // file with inode (a writer that replaced it since keeps its stream).
  void Uninstall(const std::string& name, std::uint64_t inode) const;
  // Under the lock: unlinks the stream file of name (the one step that makes it gone:
  // a stream is found by its file, so a record outliving it after a crash is never read),
  // then its record and pending record, and syncs both folders. An open reader keeps its
  // file. STG_E_FILENOTFOUND (nothing changed) when there is no such stream,
  // KRO_E_ZUB_STORE_MISSING when the store folder is gone, E_FAIL for a name that is not
  // a regular file or a link; other system failures as FromErrno.
  HRESULT Remove(const std::string& name) const;
  // Remove of each name under one hold of the lock, with both folders synced once at the
  // end: results[i] is name i's code as Remove gives it (a failed sync is the code of
  // every name it left not durable). names and results are of one length.
  void RemoveMany(std::span<const std::string> names, std::span<HRESULT> results) const;
  // Opens the stream file of name and reads its record: S_OK with the open file, its
  // size (fileSize) and the recorded info; STG_E_FILENOTFOUND when there is no such
  // stream; KRO_E_ZUB_STORE_MISSING when the store folder itself is gone;
  // KRO_E_ZUB_STREAM_DAMAGED when the file has no record that reads well; E_FAIL for a
  // name that is not a regular file; other system failures as FromErrno.
  HRESULT Open(const std::string& name, KROFileDescriptor& file, std::uint64_t& fileSize,
               KROZUBStreamInfo& info) const;
  // The recorded info of the stream file of name, as Open finds it (the same codes)
  // without opening the file: a look at the name before and after reading the record
  // makes sure that the record read is that of the file the name held throughout.
  HRESULT Describe(const std::string& name, KROZUBStreamInfo& info) const;
  // STG_E_FILENOTFOUND, or KRO_E_ZUB_STORE_MISSING when the store folder is gone: what a
  // missing file under the store folder means.
  HRESULT Missing() const;

 private:
  std::string StreamPath(const std::string& name) const { return _directory + "/" + name; }
  std::string RecordPath(const std::string& name) const { return _meta + "/" + name + ".json"; }
  std::string PendingPath(const std::string& name, std::uint64_t inode) const {
    return RecordPath(name) + "~" + std::to_string(inode);
  }

  // The record of the file of name with inode and size: its pending record when that
  // has the size, else the record; KRO_E_ZUB_STREAM_DAMAGED when neither reads well.
  HRESULT RecordOf(const std::string& name, std::uint64_t inode, std::uint64_t size,
                   KROZUBStreamInfo& info) const;

  std::string _directory;
  std::string _meta;
};
