// VvsSpooledInput: what a descriptor (standard input) gives, copied to a private file so
// that it can be sent like any file, then removed.
//
// The file (mode 0600) lies in a scratch folder of its own (VvsScratchFolder: mode 0700,
// registered, so an interrupted run removes it and a run that died leaves it to the
// next one's sweep); the bytes pass in 1 MiB chunks, never whole in memory, and their
// size and MD5 are computed on the way. The folder and the file go with the object,
// whatever happened. Not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "VvsScratchFolder.h"

class VvsSpooledInput {
 public:
  // Copies fd (not closed) to its end into the file named name in a new scratch folder
  // under parent (default: $TMPDIR, else /tmp). False with error saying what failed —
  // the folder or the file cannot be made (name too long, disk full, ...), fd cannot be
  // read; what was read goes with the object all the same. Call once.
  bool Spool(int fd, const std::string& name, std::string& error,
             const std::filesystem::path& parent = {});

  const std::filesystem::path& Path() const { return _path; }
  std::uint64_t Size() const { return _size; }
  // The MD5 of the bytes, in 32 lower-case hex digits.
  const std::string& Md5() const { return _md5; }

 private:
  VvsScratchFolder _folder;
  std::filesystem::path _path;
  std::uint64_t _size = 0;
  std::string _md5;
};
