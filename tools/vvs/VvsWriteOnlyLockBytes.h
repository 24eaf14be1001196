// VvsWriteOnlyLockBytes: what the lock bytes a checkout writes into, and nothing reads
// back, have in common: reference counting (made with one reference, destroyed at the
// last Release; the count is thread-safe), the lock bytes interfaces, reads not offered
// (E_NOTIMPL, nothing read), no region locks (E_NOTIMPL), and Flush, Close and Refresh
// that succeed. What a write does, and Stat, SetSize and Open, are the derived class's.
#pragma once

#include <atomic>
#include <cstdint>

#include "KROILockBytes2.h"

class VvsWriteOnlyLockBytes : public KROILockBytes2 {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override;
  HRESULT Flush() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT Close(int flag) override;
  HRESULT Refresh() override;

 protected:
  ~VvsWriteOnlyLockBytes() override = default;

 private:
  std::atomic<ULONG> _references{1};
};
