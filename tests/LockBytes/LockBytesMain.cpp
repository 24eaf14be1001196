// The main of the lock-bytes tests: puts in place what the module reads once per
// process (the large-file roots, "KROTemp") before any test can make it read them.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>

#include "LargeFileArea.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  bulk_test::LargeFileArea::Configure();
  const std::filesystem::path temp = bulk_test::LargeFileArea::Root() / "temp";
  std::filesystem::create_directories(temp);
  ::setenv("KROTemp", temp.c_str(), 1);
  ::unsetenv("PCSNOFWRITE");
  const int result = RUN_ALL_TESTS();
  bulk_test::LargeFileArea::Remove();
  return result;
}
