// KROBufferedILockBytes2: a write buffer in front of another lock bytes, made by
// KROILockBytes2Services::WrapInBufferedILockBytes2.
//
// Sequential writes are gathered in memory and reach the inner lock bytes in one write
// when the buffer is full, at Flush, at Close and at the last Release. A write that does
// not continue the buffered run, every read and SetSize first write the buffer through,
// so the inner lock bytes always sees the writes in the order they were made; Stat
// counts the buffered bytes without writing them. A write at least as large as the
// buffer goes straight to the inner lock bytes.
//
// A failed write-through is reported by the call that made it (WriteAt, ReadAt, SetSize,
// Flush, Close) and the buffered bytes are kept, so a later Flush or Close tries again
// and reports again; Close drops them after closing the inner lock bytes, since nothing
// could write them any more. Only the last Release cannot report: callers who need the
// outcome call Flush or Close first.
//
// The buffer memory is taken at the first buffered write and given back at Close, so
// many wrapped but idle or finished destinations cost no buffer each. All operations
// are serialised by one mutex per object (several download threads may hold the same
// destination); the reference count is atomic.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "KROCountedObject.h"
#include "KROILockBytes2.h"
#include "KROOmxSR.h"

class KROBufferedILockBytes2 final : public KROCountedObject<KROILockBytes2> {
 public:
  // Holds its own reference on inner; capacity > 0. One reference.
  KROBufferedILockBytes2(KROOmxSR<KROILockBytes2> inner, std::uint32_t capacity);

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
  ~KROBufferedILockBytes2() override;

  // Writes the buffered bytes to the inner lock bytes; on success the buffer is empty,
  // on failure it is kept as it was. Caller holds _mutex.
  HRESULT WriteThrough();

  KROOmxSR<KROILockBytes2> _inner;
  const std::uint32_t _capacity;
  std::vector<char> _buffer;        // sized to _capacity while in use
  std::uint64_t _bufferOffset = 0;  // where the buffered bytes go in the inner storage
  std::uint32_t _bufferLength = 0;  // number of buffered bytes
  std::mutex _mutex;
};
