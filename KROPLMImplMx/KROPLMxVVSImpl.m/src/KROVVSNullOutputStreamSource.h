// KROVVSNullOutputStreamSource: a checkout sink that receives everything and keeps
// nothing, for measuring transfers without writing ("PCSNOFWRITE").
//
// Every request, whatever the name and archive flag, gets the same embedded lock bytes,
// which accepts every write and drops the bytes. The embedded object is not counted on
// behalf of its receivers: it is handed out without AddRef, and its Release never
// destroys it; it lives as long as the sink, so a receiver must not use it after the
// sink is gone. Thread-safe: the sink has no state apart from the atomic count.
#pragma once

#include <atomic>
#include <cstdint>

#include "KROILockBytes2.h"
#include "KROOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROVVSNullOutputStreamSource : public KROOutputStreamSource {
 public:
  KROVVSNullOutputStreamSource() = default;
  ~KROVVSNullOutputStreamSource() override = default;
  KROVVSNullOutputStreamSource(const KROVVSNullOutputStreamSource&) = delete;
  KROVVSNullOutputStreamSource& operator=(const KROVVSNullOutputStreamSource&) = delete;

  // S_OK with the embedded lock bytes, for single streams and archives alike.
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                       int archive) override;
  // S_OK with the embedded lock bytes.
  virtual HRESULT getOutputStreamILB2(const KROUnicodeString& name, KROILockBytes2*& oLockBytes);

 private:
  // Writes go nowhere and succeed; reads and sizes are not offered (E_NOTIMPL); opening,
  // closing, flushing and refreshing succeed. QueryInterface answers E_NOINTERFACE.
  class NullLockBytes final : public KROILockBytes2 {
   public:
    NullLockBytes() = default;
    ~NullLockBytes() override = default;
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
    std::atomic<std::uint32_t> _count{1};
  };

  NullLockBytes _lockBytes;
};
