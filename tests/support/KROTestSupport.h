// Helpers shared by the test programs.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "KROTypes.h"

namespace kro_test {

// Prints an HRESULT in hexadecimal so that failures read as codes.
struct Hr {
  HRESULT value;
  friend bool operator==(Hr a, Hr b) { return a.value == b.value; }
  friend void PrintTo(Hr h, std::ostream* os) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(h.value));
    *os << buffer;
  }
};
#define EXPECT_HR(expected, actual) EXPECT_EQ(::kro_test::Hr{expected}, ::kro_test::Hr{actual})
#define ASSERT_HR(expected, actual) ASSERT_EQ(::kro_test::Hr{expected}, ::kro_test::Hr{actual})

// Sets (or unsets, with nullopt) an environment variable for the scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) {
    if (const char* old = ::getenv(name)) _old = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (_old)
      ::setenv(_name.c_str(), _old->c_str(), 1);
    else
      ::unsetenv(_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string _name;
  std::optional<std::string> _old;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A fresh directory under the system temporary directory, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    _path = std::filesystem::temp_directory_path() /
            ("kro-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::string str() const { return _path.string(); }

 private:
  std::filesystem::path _path;
};

// Captures what the code under test writes to standard output (file descriptor 1).
class StdoutCapture {
 public:
  StdoutCapture() { testing::internal::CaptureStdout(); }
  // The captured text; ends the capture.
  std::string Take() {
    std::fflush(stdout);
    _done = true;
    return testing::internal::GetCapturedStdout();
  }
  ~StdoutCapture() {
    if (!_done) testing::internal::GetCapturedStdout();
  }

 private:
  bool _done = false;
};

}  // namespace kro_test
