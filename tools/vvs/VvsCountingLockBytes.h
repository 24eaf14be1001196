// VvsCountingLockBytes: a lock bytes that keeps nothing of what is written to it and
// counts how far the writes reached, so that a download into it says how many bytes
// arrived without storing them. SetSize moves the count (a failed stream is emptied
// with SetSize(0)); opening succeeds; the rest as VvsWriteOnlyLockBytes (reads not
// offered). Not thread-safe apart from the count of references.
#pragma once

#include <cstdint>

#include "VvsWriteOnlyLockBytes.h"

class VvsCountingLockBytes final : public VvsWriteOnlyLockBytes {
 public:
  // reached receives the end of the furthest write (or the size set), and must outlive
  // every use of this object.
  explicit VvsCountingLockBytes(std::uint64_t& reached) : _reached(reached) {}

  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t flag) override;
  HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
               std::int64_t* arg4) override;

 private:
  ~VvsCountingLockBytes() override = default;

  std::uint64_t& _reached;
};
