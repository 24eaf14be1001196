// VvsFileAttributes: the mode and modification time vvs keeps of a file or folder, read
// from the file system and given back to it. Stateless; thread-safe.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

class VvsFileAttributes {
 public:
  // The permission bits (with the sticky bit) of info.
  static std::uint32_t Mode(const struct stat& info);
  // The modification time of info, in nanoseconds since 1970 UTC.
  static std::int64_t ModifiedNs(const struct stat& info);
  // Gives path (not followed when a link) the mode (permission and sticky bits only: a
  // set-user or set-group bit is not the vault's to give) and the modification time; its
  // access time is left. False with the system's words.
  static bool Set(const std::filesystem::path& path, std::uint32_t mode, std::int64_t modifiedNs,
                  std::string& error);
};
