// The file a local store keeps a stream's bytes in, for tests that damage it.
#pragma once

#include <filesystem>
#include <string>

#include "KROTestSupport.h"

// The stream file under stores (the data folder's "stores") holding exactly bytes;
// empty when none does.
inline std::filesystem::path StoredFileWith(const std::filesystem::path& stores,
                                            const std::string& bytes) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(stores, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->file_size() == bytes.size() &&
        kro_test::ReadFile(it->path()) == bytes)
      return it->path();
  }
  return {};
}
