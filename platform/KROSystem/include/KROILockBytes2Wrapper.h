// KROILockBytes2Wrapper: lock bytes that hand every operation to another one, so that
// lock bytes differing in one operation (a test's failing read, a counting flush)
// override that operation alone and inherit the rest.
//
// The wrapper answers QueryInterface for KROIUnknown, KROILockBytes and KROILockBytes2
// itself, so a caller that asks for the interface again keeps going through it; any
// other interface is the target's. Failure codes are the target's (KROILockBytes2.h).
// Ownership: the wrapper takes over one reference to the target, which the last Release
// gives back; it is made with new and starts with one reference of its own. The
// reference count is atomic; the forwarded operations are as thread-safe as the target.
#pragma once

#include <atomic>

#include "KROILockBytes2.h"
#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROILockBytes2Wrapper : public KROILockBytes2 {
 public:
  // target must not be null; its caller's reference becomes the wrapper's.
  explicit KROILockBytes2Wrapper(KROILockBytes2* target);
  KROILockBytes2Wrapper(const KROILockBytes2Wrapper&) = delete;
  KROILockBytes2Wrapper& operator=(const KROILockBytes2Wrapper&) = delete;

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

  KROILockBytes2& Target() const { return *_target; }

 protected:
  ~KROILockBytes2Wrapper() override;  // through the last Release only

 private:
  KROILockBytes2* const _target;
  std::atomic<ULONG> _refCount{1};
};
