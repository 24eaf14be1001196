// The main of the bulk-upload programs: puts in place what the module reads once per
// process, before anything can read it, then runs the tests.
#include <gmock/gmock.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "LargeFileArea.h"

namespace {

// "NAME=VALUE", or empty. The module reads some variables when it is loaded, which is
// before main: when one is missing, it is set and the program started again.
void EnsureStartEnvironment(char** argv) {
  const std::string assignment = BULK_START_ENVIRONMENT;
  const std::size_t equals = assignment.find('=');
  if (equals == std::string::npos) return;
  const std::string name = assignment.substr(0, equals);
  if (::getenv(name.c_str()) != nullptr) return;
  ::setenv(name.c_str(), assignment.substr(equals + 1).c_str(), 1);
  ::execv("/proc/self/exe", argv);
  std::perror("cannot start the test program again");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStartEnvironment(argv);
  testing::InitGoogleMock(&argc, argv);
  if (BULK_LARGE_FILE_ROOTS) bulk_test::LargeFileArea::Configure();
  const int result = RUN_ALL_TESTS();
  bulk_test::LargeFileArea::Remove();
  return result;
}
