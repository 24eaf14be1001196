// VvsFileDigest: the size and MD5 of files, read in chunks of 1 MiB through a buffer
// each digest allocates once (and never fills but by reading), so that many files cost
// no more than their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class VvsFileDigest {
 public:
  struct Result {
    bool read = false;  // the file was read to its end
    std::uint64_t size = 0;
    std::string md5;    // 32 lower-case hex digits, when read
    std::string error;  // the reason, when not
  };

  VvsFileDigest();
  ~VvsFileDigest();
  VvsFileDigest(const VvsFileDigest&) = delete;
  VvsFileDigest& operator=(const VvsFileDigest&) = delete;

  // True with the size and the MD5; false with the reason (the system's error text) when
  // the file cannot be read to its end. Throws std::bad_alloc only when the buffer cannot
  // be had. Not thread-safe: one digest per thread.
  bool Of(const std::filesystem::path& path, std::uint64_t& size, std::string& md5,
          std::string& error);

  // The digest of each of paths, in order, read on a few threads when there are many
  // files (on the calling thread alone when there are few, or no thread can be started).
  // std::bad_alloc when no buffer can be had; no other exception. Thread-safe.
  static std::vector<Result> OfEach(const std::vector<std::filesystem::path>& paths);

 private:
  std::unique_ptr<unsigned char[]> _buffer;
};
