// KROILockBytes2: random-access byte storage, the operations of a COM ILockBytes
// followed by Open, Close and Refresh.
#pragma once

#include <cstdint>

#include "KROIUnknown.h"
#include "KROSystem_export.h"

extern KROSYSTEM_EXPORT const IID IID_KROILockBytes;
extern KROSYSTEM_EXPORT const IID IID_KROILockBytes2;

// Access bits of an open mode (mode & 0xF), as the STGM constants.
constexpr std::uint32_t KRO_STGM_READ = 0x0;
constexpr std::uint32_t KRO_STGM_WRITE = 0x1;
constexpr std::uint32_t KRO_STGM_READWRITE = 0x2;
constexpr std::uint32_t KRO_STGM_ACCESS_MASK = 0xF;
// Truncates an existing file to zero bytes when it is opened for writing.
constexpr std::uint32_t KRO_STGM_CREATE = 0x1000;

struct KROSTATSTG {
  std::uint64_t cbSize = 0;  // size of the storage in bytes
};

class KROSYSTEM_EXPORT KROILockBytes2 : public KROIUnknown {
 public:
  // Reads up to count bytes at offset; *read receives the number read (0 at the end).
  virtual HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) = 0;
  // Writes count bytes at offset, growing the storage; *written receives the number written.
  virtual HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                          ULONG* written) = 0;
  // Makes written bytes durable (a file lock bytes flushed while a KRODurabilityBatch is
  // open on the thread leaves that to the batch's Commit).
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) = 0;
  virtual HRESULT Stat(KROSTATSTG* stat, std::uint32_t flag) = 0;
  // Opens the storage; mode & 0xF is the access (KRO_STGM_*). arg4, when not null,
  // points to a 64-bit value that the implementation may read.
  virtual HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
                       std::int64_t* arg4) = 0;
  virtual HRESULT Close(int flag) = 0;
  // Brings cached state up to date; implementations without a cache do nothing.
  virtual HRESULT Refresh() = 0;
};
