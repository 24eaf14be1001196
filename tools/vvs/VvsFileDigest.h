// VvsFileDigest: the size and MD5 of a file, read in chunks of 1 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class VvsFileDigest {
 public:
  // True with the size and the 32 lower-case hex digits of the MD5; false with the
  // reason (the system's error text) when the file cannot be read to its end.
  static bool Of(const std::filesystem::path& path, std::uint64_t& size, std::string& md5,
                 std::string& error);
};
