// VvsDescriptorLockBytes: a lock bytes that writes each chunk straight to a file
// descriptor (standard output, a pipe), in order, and keeps nothing.
//
// A descriptor cannot take bytes back, so only a write at the end of what was written
// is taken: a write elsewhere (a rewind, a gap), a SetSize to another size than what
// was written (the client's "empty the failed stream" included) and opening for reading
// are refused with STG_E_INVALIDFUNCTION; reads are not offered (VvsWriteOnlyLockBytes). A reader
// of the descriptor that went away (EPIPE, with SIGPIPE blocked or ignored) is
// kVvsReaderGone; any other failed write is KROResultFromErrno's code of errno. The
// first failure is kept in the shared VvsDescriptorWrites with its words, and every
// later write fails with it. Flush, Close and Refresh succeed and leave the descriptor
// open: it is not owned.
//
// Reference counted as VvsWriteOnlyLockBytes. One caller at a time (the file-server client writes
// from its writer thread, then ends on its own); the count of references is thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "VvsWriteOnlyLockBytes.h"

// The pipe's reader went away (the code of a broken pipe).
constexpr HRESULT kVvsReaderGone = static_cast<HRESULT>(0x8007006Du);

// What was written to one descriptor, shared by the lock bytes that write to it.
struct VvsDescriptorWrites {
  std::uint64_t written = 0;  // bytes taken by the descriptor, from the first one
  HRESULT failure = S_OK;     // the first refused or failed operation
  std::string error;          // its words, without the descriptor's name
};

class VvsDescriptorLockBytes final : public VvsWriteOnlyLockBytes {
 public:
  // fd is written, never closed; writes must outlive every use of this object.
  VvsDescriptorLockBytes(int fd, VvsDescriptorWrites& writes) : _fd(fd), _writes(writes) {}

  // S_OK with *written = count once every byte is on the descriptor; the failures above.
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override;
  // S_OK when size is what was written; STG_E_INVALIDFUNCTION otherwise.
  HRESULT SetSize(std::uint64_t size) override;
  // The size is what was written.
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t flag) override;
  // S_OK for a mode that writes; STG_E_INVALIDFUNCTION for reading only.
  HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
               std::int64_t* arg4) override;

 private:
  ~VvsDescriptorLockBytes() override = default;
  // Keeps the first failure and its words; returns the kept failure.
  HRESULT Fail(HRESULT hr, const std::string& error);

  const int _fd;
  VvsDescriptorWrites& _writes;
};
