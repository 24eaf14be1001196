// The benchmark's command line: sizes of the two data sets, the checkout's threads and
// the working folder.
#pragma once

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kro_bench {

// Holds the run's settings, starting from the defaults. Parse walks the command line once and
// overwrites them in place, so a later option wins over an earlier one. Numbers pass through
// Number and workload names through IsWorkload, and each failure leaves through Fail. After a
// false result, values stored by earlier options remain.
struct Options {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  long long files = 10000;
  long long size = 16 * 1024;
  long long large = 1024LL * 1024 * 1024;
  long long threads = 8;
  std::string only;  // one workload's name, or empty for all

  static constexpr const char* kUsage =
      "usage: KROBench [--quick] [--files N] [--size BYTES] [--large BYTES] [--threads N]\n"
      "                [--dir DIR] [--only WORKLOAD]\n"
      "  defaults: 10000 files of 16384 bytes, one file of 1 GiB, 8 threads (1-64),\n"
      "            DIR = $TMPDIR or /tmp\n"
      "  --quick:  1000 files of 16384 bytes and one file of 64 MiB (later options apply)\n"
      "  --only:   upload, download, checksums or large-file-checkin (the large file only)\n"
      "  Everything happens in a new folder DIR/kro-bench-XXXXXX, removed at the end.\n"
      "  The plug-in is called in-process, without a host program's work;\n"
      "  scripts/bench-vvs.sh times vvs as a user runs it, beside cp, rclone and zip.\n";

  // Reads the options in order; false, with a message on standard error, for an unknown
  // option, a missing value or a number that is not a whole number in range.
  bool Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string_view key = argv[i];
      // Handled before the missing-value test because it takes no value. It overwrites three
      // sizes: "--files 50 --quick" ends with 1000 files, "--quick --files 50" with 50.
      if (key == "--quick") {
        files = 1000;
        size = 16 * 1024;
        large = 64LL * 1024 * 1024;
        continue;
      }
      // Tested before the name is looked up, so an unknown option in last place is reported as
      // lacking a value.
      if (i + 1 == argc) return Fail("a value is missing after", key);
      const std::string_view value = argv[++i];
      bool good = true;
      if (key == "--dir")
        dir = value;
      else if (key == "--files")
        good = Number(value, 1, 10'000'000, files);
      else if (key == "--size")
        good = Number(value, 0, 1LL << 40, size);
      else if (key == "--large")
        good = Number(value, 0, 1LL << 40, large);
      else if (key == "--threads")
        good = Number(value, 1, 64, threads);
      else if (key == "--only") {
        only = value;
        good = IsWorkload(value);
      } else
        return Fail("an unknown option:", key);
      if (!good) return Fail("a value out of range, not a whole number or not a workload:", value);
    }
    return true;
  }

 private:
  static bool IsWorkload(std::string_view name) {
    return name == "upload" || name == "download" || name == "checksums" ||
           name == "large-file-checkin";
  }
  // Writes out only on success, so a rejected value leaves the default standing.
  static bool Number(std::string_view text, long long low, long long high, long long& out) {
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end test refuses trailing text: "16k" stops at the k. Empty text and overflow set error.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (n < low || n > high) return false;
    out = n;
    return true;
  }
  // Returns false so that Parse can return the call itself. The precision in %.*s bounds the text,
  // since a string_view need not end in a null.
  static bool Fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "KROBench: %s %.*s\n%s", what, static_cast<int>(text.size()), text.data(),
                 kUsage);
    return false;
  }
};

}  // namespace kro_bench
