// VvsSampleDocuments: the demo's document set — text documents that compress well,
// binary drawings that do not, an empty file, and one large file — written with their
// MD5 computed while the bytes are written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct VvsSampleFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string md5;
};

class VvsSampleDocuments {
 public:
  // Writes the documents into folder. False with the reason when a file cannot be written.
  static bool WriteDocuments(const std::filesystem::path& folder, std::vector<VvsSampleFile>& files,
                             std::string& error);
  // Writes one file of size random bytes at path.
  static bool WriteLarge(const std::filesystem::path& path, std::uint64_t size, VvsSampleFile& file,
                         std::string& error);
};
