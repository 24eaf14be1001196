// VvsIndexDocument: what the vault index holds about one stored document.
#pragma once

#include <cstdint>
#include <string>

struct VvsIndexDocument {
  std::string path;  // the vault path: "/"-separated, relative to the folder put
  std::string url;   // its vault URL
  std::string store;
  std::uint64_t size = 0;
  std::string md5;              // 32 lower-case hex digits
  std::uint32_t mode = 0;       // the file's permission bits
  std::int64_t mtimeNs = 0;     // its modification time, ns since 1970 UTC
  std::int64_t storedAtNs = 0;  // when the store confirmed it, ns since 1970 UTC
};
