// VvsIndexFolder: what the vault index holds about one folder put: enough to make it
// again, empty or not, as it was.
#pragma once

#include <cstdint>
#include <string>

struct VvsIndexFolder {
  std::string path;             // its vault path
  std::uint32_t mode = 0;       // its permission bits
  std::int64_t mtimeNs = 0;     // its modification time, ns since 1970 UTC
  std::int64_t storedAtNs = 0;  // when it was recorded, ns since 1970 UTC
};
