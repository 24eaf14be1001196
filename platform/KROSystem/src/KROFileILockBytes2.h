// KROFileILockBytes2: a lock bytes over one file of the local file system, made by
// KROCreateFileILockBytes2 (see KROFile.h for the contract of each operation).
//
// Reads and writes are positional (pread/pwrite), so no file offset is shared between
// callers. The reference count is atomic (KROCountedObject); Open and Close must not race
// with the other operations. The last Release closes the file and destroys the object.
#pragma once

#include <string>

#include "KROCountedObject.h"
#include "KROILockBytes2.h"

class KROFileILockBytes2 final : public KROCountedObject<KROILockBytes2> {
 public:
  // path is a native path; nothing is opened until Open. One reference.
  explicit KROFileILockBytes2(std::string path);

  HRESULT QueryInterface(const IID& iid, void** out) override;

  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override;
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                  ULONG* written) override;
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

  std::string _path;
  int _fd = -1;
  std::uint32_t _access = KRO_STGM_READ;
};
