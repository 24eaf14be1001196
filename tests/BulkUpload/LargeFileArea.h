// The large-file area of a bulk-upload test program: one working root and one staging
// root under a temporary folder of the process, given to the module through the five
// large-file variables before it reads them (it reads them once per process).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace bulk_test {

class LargeFileArea {
 public:
  static void Configure() {
    std::random_device rd;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("kro-lf-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root / "work");
    std::filesystem::create_directories(root / "staging");
    ::setenv("KRO_BULK_LF_AREA", root.c_str(), 1);
    for (const char* name : {"UnixLFRootWorkingDir", "WindowsLFRootWorkingDir"})
      ::setenv(name, (root / "work").c_str(), 1);
    for (const char* name : {"UnixLFRootStagingDir", "WindowsLFRootStagingDir"})
      ::setenv(name, (root / "staging").c_str(), 1);
    ::setenv("LFServerType", "1", 1);
  }
  static void Remove() {
    if (const char* root = ::getenv("KRO_BULK_LF_AREA")) {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  }
  static std::filesystem::path Root() { return ::getenv("KRO_BULK_LF_AREA"); }
  static std::filesystem::path Work() { return Root() / "work"; }
  static std::filesystem::path Staging() { return Root() / "staging"; }
};

}  // namespace bulk_test
