// VvsLargeFileReadBack: large files read back only to check them (`vvs verify`).
//
// Each file is delivered by the large-file checkout, one at a time, into a private
// folder under the large-file working root (so the disk holds at most one extra copy,
// none where the file system clones), which checks its size and, when its store recorded
// one, its MD5; the MD5 of the delivered file is then compared with the one the index
// holds, and the file removed. Not thread-safe: one read-back at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VvsHost.h"

struct VvsReadBackItem {
  std::string path;  // its vault path, named in messages
  std::string url;
  std::uint64_t size = 0;
  std::string md5;  // hex, as the index holds it
  // After Run: whether it was read back (false: it could not be tried, why says why),
  // whether it came back as the index holds it, else why not.
  bool tried = false;
  bool ok = false;
  std::string why;
};

class VvsLargeFileReadBack {
 public:
  // Reads every item back and sets ok or why. Without a configured large-file working
  // root, or without room under it, no item is read and each says why (and what to set).
  static void Run(VvsHost& host, std::vector<VvsReadBackItem>& items);
};
