/*
 * Checks that a path is turned into one relative to a root folder only if it still lies below that
 * root once ".." and symbolic links have been followed.
 */
#include "VvsLargeFileRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(VvsLargeFileRoot, OnlyPathsStrictlyInsideTheRootAreRelative) {
  kro_test::TempDir dir;
  const fs::path root = dir.path() / "work";
  fs::create_directories(root / "sub");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_symlink(dir.path() / "elsewhere", root / "escape");

  std::string relative;
  // Neither a.bin nor b.bin is ever created, so a path need not exist to be accepted.
  ASSERT_TRUE(VvsLargeFileRoot::Relative(root, root / "sub" / "a.bin", relative));
  EXPECT_EQ("sub/a.bin", relative);
  ASSERT_TRUE(VvsLargeFileRoot::Relative(root, root / "sub" / ".." / "b.bin", relative));
  EXPECT_EQ("b.bin", relative);
  EXPECT_FALSE(VvsLargeFileRoot::Relative(root, root, relative)) << "the root itself";
  EXPECT_FALSE(VvsLargeFileRoot::Relative(root, root / ".." / "x", relative));
  // Comparing the paths as plain text would accept this one, since "workshop" begins with "work".
  EXPECT_FALSE(VvsLargeFileRoot::Relative(root, dir.path() / "workshop" / "x", relative))
      << "a sibling whose name begins like the root";
  EXPECT_FALSE(VvsLargeFileRoot::Relative(root, root / "escape" / "x", relative))
      << "a link that leads out of the root";
}

}  // namespace
