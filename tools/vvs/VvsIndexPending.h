// VvsIndexPending: what the vault index holds about one stream a put is sending: written
// before the send, taken out with the documents the receipts confirm. A row whose put is
// gone (its owner lock can be taken) names a stream that may be stored but not recorded.
#pragma once

#include <cstdint>
#include <string>

struct VvsIndexPending {
  std::string url;    // the new vault URL the stream is sent to
  std::string path;   // the vault path it is for
  std::string store;  // the store that holds it; "" until known
  std::uint64_t size = 0;
  std::string md5;               // 32 lower-case hex digits; "" until known
  std::uint32_t mode = 0;        // the file's permission bits
  std::int64_t mtimeNs = 0;      // its modification time, ns since 1970 UTC
  std::int64_t startedAtNs = 0;  // when the put began its send, ns since 1970 UTC
  std::string owner;             // the name of the put's lock file (VvsIndexOwnerLock)
};
