// One data set of the benchmark: files of random bytes in a folder, and the vault URL
// each is uploaded under (in the embedded local store), in the same order.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "KROBenchSupport.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

namespace kro_bench {

struct DataSet {
  std::string name;
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;
  std::vector<KROVVSUrl> vault;
  long long bytes = 0;

  // Makes the data set called title: count files of size bytes named prefix<i>.bin
  // (prefix.bin for a single file) written into where, which it creates; false when a
  // file could not be written.
  bool Generate(const std::string& title, const std::filesystem::path& where,
                const std::string& prefix, long count, long long size, std::mt19937_64& rng) {
    name = title;
    folder = where;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    for (long i = 0; i < count; ++i) {
      const std::string file = prefix + (count == 1 ? "" : std::to_string(i)) + ".bin";
      files.push_back(folder / file);
      // Appended piece by piece: g++ 12 at -O2 mistakes a chain of + for an overlapping copy.
      std::string url = "(";
      url.append(PhysOid(i)).append(")SDv1(bin,'").append(file).append("',1,1,'k','m')");
      vault.emplace_back("zub", "", KROUnicodeString(url));
      if (!WriteFile(files.back(), size, rng)) return false;
      bytes += size;
    }
    return true;
  }
};

}  // namespace kro_bench
