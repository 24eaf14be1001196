// KROFileILockBytes2: a lock bytes over one file of the local file system, made by
// KROCreateFileILockBytes2 (see KROFile.h for the contract of each operation).
//
// Reads and writes are positional (pread/pwrite), so no file offset is shared between
// callers. The reference count is atomic (KROCountedObject); Open and Close must not race
// with the other operations. The last Release closes the file and destroys the object.
//
// Made with KRO_FILE_REPLACE_AT_CLOSE, a write session that starts the file from scratch
// (a missing file, or KRO_STGM_CREATE over a regular file of one link) writes into a
// KROAtomicFile (a file without a name where the system offers one) that replaces the
// file only at a successful Close; a session released
// without Close, or whose Close fails, leaves the file as it was.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "KROAtomicFile.h"
#include "KROCountedObject.h"
#include "KROILockBytes2.h"

class KROFileILockBytes2 final : public KROCountedObject<KROILockBytes2> {
 public:
  // path is a native path; nothing is opened until Open. One reference.
  KROFileILockBytes2(std::string path, bool replaceAtClose);

  HRESULT QueryInterface(const IID& iid, void** out) override;

  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override;
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override;
  HRESULT Flush() override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t flag) override;
  HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
               std::int64_t* arg4) override;
  HRESULT Close(int flag) override;
  HRESULT Refresh() override;

 private:
  ~KROFileILockBytes2() override;

  bool CanRead() const { return _access != KRO_STGM_WRITE; }
  bool CanWrite() const { return _access != KRO_STGM_READ; }
  // Begins a replacement for a write session with the open flags (O_CREAT, O_TRUNC
  // included), when the session starts the file from scratch: S_OK with _replacement and
  // _fd set, S_FALSE when the file is to be opened in place as always (it keeps bytes, is
  // not a regular file of one link, or no temporary can be made beside it).
  HRESULT BeginReplacement(int flags);
  // Ends the replacing session: syncs what Flush did not (or leaves it to the thread's
  // KRODurabilityBatch) and puts the temporary under the file's name.
  HRESULT CommitReplacement();

  std::string _path;
  const bool _replaceAtClose;
  std::unique_ptr<KROAtomicFile> _replacement;  // while a replacing session is open
  std::atomic<bool> _unsynced{false};           // written since the last Flush
  int _fd = -1;
  std::uint32_t _access = KRO_STGM_READ;
};
