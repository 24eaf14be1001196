// VvsCountingSink: a checkout sink that writes nothing and counts the bytes of each
// stream (VvsCountingLockBytes), for reading streams back only to check them. Archives
// are refused (S_FALSE): it serves plain checkouts. Not thread-safe: one checkout on one
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KROOutputStreamSource.h"

class VvsCountingSink final : public KROOutputStreamSource {
 public:
  // S_OK with a new counting lock bytes for the stream name (the caller's reference);
  // S_FALSE (null) for an archive; E_OUTOFMEMORY.
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                       int archive) override;

  // Whether the stream name was asked for, and how many bytes it got.
  bool Received(const std::string& name, std::uint64_t& bytes) const;

 private:
  std::map<std::string, std::uint64_t> _received;
};
