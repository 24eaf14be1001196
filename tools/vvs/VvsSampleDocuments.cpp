/*
 * Generates repeatable test files and reports the size and MD5 of each. Both public methods make a
 * pseudo-random generator with a set seed and hand Write a callable that produces the content in
 * chunks; Write stores, counts and hashes each chunk, so no file is read back. In WriteDocuments
 * one generator serves all the files in turn, so a change to one file's draws changes the files
 * after it.
 */
#include "VvsSampleDocuments.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "KROMD5Builder.h"

namespace fs = std::filesystem;

namespace {

// Writes a file chunk by chunk from next(chunk) (which fills the chunk and gives its
// length, 0 at the end), computing its MD5 on the way.
template <typename Next>
bool Write(const fs::path& path, Next next, VvsSampleFile& file, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  KROMD5Builder md5;
  std::string chunk;
  file = VvsSampleFile{path, 0, ""};
  for (std::size_t n; out && (n = next(chunk)) > 0;) {
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    md5.Update(chunk.data(), n);
    file.size += n;
  }
  // Closing flushes what is still buffered, so the test of out below also catches a write that
  // fails this late.
  out.close();
  KROMD5 digest;
  if (!out || FAILED(md5.Finish(digest))) {
    error = "cannot write " + path.string();
    return false;
  }
  file.md5 = digest.ToHex();
  return true;
}

// Random bytes in chunks of up to 1 MiB, size in all.
auto RandomBytes(std::mt19937_64& rng, std::uint64_t size) {
  // rng is held by reference and must outlive the callable; left is the callable's own count of
  // bytes still to give.
  return [&rng, left = size](std::string& chunk) mutable -> std::size_t {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20));
    chunk.resize(n);
    // Each draw fills eight bytes, lowest byte first. The last draw may be cut: a chunk of 10
    // bytes takes two draws and uses two bytes of the second.
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = rng();
      for (std::size_t b = 0; b < 8 && i + b < n; ++b)
        chunk[i + b] = static_cast<char>(v >> (8 * b));
    }
    left -= n;
    return n;
  };
}

}  // namespace

bool VvsSampleDocuments::WriteDocuments(const fs::path& folder, std::vector<VvsSampleFile>& files,
                                        std::string& error) {
  static const char* const kWords[] = {"vault",    "stream", "store",    "receipt", "drawing",
                                       "revision", "part",   "assembly", "release", "check-in"};
  std::mt19937_64 rng(20261222);
  std::error_code ec;
  // The error code is not looked at here; if the folder is missing, the first Write fails to open
  // its file and reports that.
  fs::create_directories(folder, ec);
  for (int k = 1; k <= 120; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "note-%03d.txt", k);
    // From 1024 to 66559 bytes.
    const std::size_t size = 1024 + rng() % (64 * 1024);
    auto text = [&rng, left = size](std::string& chunk) mutable -> std::size_t {
      chunk.clear();
      // The limit is tested before a word is added, so a chunk can pass 65536 by a few bytes.
      while (left > 0 && chunk.size() < (1 << 16)) {
        std::string word = kWords[rng() % 10];
        word += rng() % 12 == 0 ? "\n" : " ";
        // Cuts the last word so that the file has exactly the drawn size: with 3 bytes left,
        // "vault " becomes "vau".
        word.resize(std::min(word.size(), left));
        chunk += word;
        left -= word.size();
      }
      return chunk.size();
    };
    VvsSampleFile file;
    if (!Write(folder / name, text, file, error)) return false;
    files.push_back(file);
  }
  for (int k = 1; k <= 60; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "drawing-%03d.bin", k);
    VvsSampleFile file;
    if (!Write(folder / name, RandomBytes(rng, 4096 + rng() % (256 * 1024)), file, error))
      return false;
    files.push_back(file);
  }
  VvsSampleFile empty;
  // The callable gives 0 at once, so the record holds size 0 and the MD5 of no bytes.
  if (!Write(
          folder / "empty.dat", [](std::string&) -> std::size_t { return 0; }, empty, error))
    return false;
  files.push_back(empty);
  return true;
}

bool VvsSampleDocuments::WriteLarge(const fs::path& path, std::uint64_t size, VvsSampleFile& file,
                                    std::string& error) {
  // The size is the seed, so equal sizes give equal content.
  std::mt19937_64 rng(size);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return Write(path, RandomBytes(rng, size), file, error);
}
