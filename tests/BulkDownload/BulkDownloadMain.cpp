// The main of the bulk-download programs: puts in place what the module reads once per
// process (the large-file roots, "KROTemp", "PCSNOFWRITE") before any test can make it
// read them, then runs the tests.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>

#include "LargeFileArea.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  bulk_test::LargeFileArea::Configure();
  if (DOWNLOAD_KROTEMP) {
    const std::filesystem::path temp = bulk_test::LargeFileArea::Root() / "temp";
    std::filesystem::create_directories(temp);
    ::setenv("KROTemp", temp.c_str(), 1);
  } else {
    ::unsetenv("KROTemp");
  }
  if (DOWNLOAD_NO_WRITE)
    ::setenv("PCSNOFWRITE", "", 1);
  else
    ::unsetenv("PCSNOFWRITE");
  const int result = RUN_ALL_TESTS();
  bulk_test::LargeFileArea::Remove();
  return result;
}
