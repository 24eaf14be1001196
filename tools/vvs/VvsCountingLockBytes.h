// VvsCountingLockBytes: a lock bytes that keeps nothing of what is written to it and
// counts how far the writes reached, so that a download into it says how many bytes
// arrived without storing them. Reads are not offered (E_NOTIMPL); SetSize moves the
// count (a failed stream is emptied with SetSize(0)); opening, closing, flushing and
// refreshing succeed. Reference counted: made with one reference, destroyed at the last
// Release. Not thread-safe apart from the count of references.
#pragma once

#include <atomic>
#include <cstdint>

#include "KROILockBytes2.h"

class VvsCountingLockBytes final : public KROILockBytes2 {
 public:
  // reached receives the end of the furthest write (or the size set), and must outlive
  // every use of this object.
  explicit VvsCountingLockBytes(std::uint64_t& reached) : _reached(reached) {}

  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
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
  ~VvsCountingLockBytes() override = default;

  std::uint64_t& _reached;
  std::atomic<ULONG> _references{1};
};
