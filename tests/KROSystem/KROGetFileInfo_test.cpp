/*
 * Checks how KROGetFileInfo separates a path with nothing at it from a path that cannot be
 * examined. The first is a success with exists false and size zero; the second is an error that
 * leaves the caller's size as it was. The fixture supplies a temporary directory and helpers to
 * fill it, and the table class adds a parameter to it, so each row meets the same newly built
 * layout.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KROFile.h"
#include "KROTestSupport.h"

namespace {

class KROGetFileInfoTest : public testing::Test {
 protected:
  kro_test::TempDir _dir;
  std::string Path(const char* name) const { return (_dir.path() / name).string(); }
  void MakeFile(const char* name, std::size_t size) {
    std::ofstream out(Path(name), std::ios::binary);
    out << std::string(size, 'q');
  }
};

struct InfoCase {
  const char* label;
  const char* path;  // under the test directory
  bool exists;
  bool isDirectory;
  std::uint64_t size;
};

class KROGetFileInfoTable : public KROGetFileInfoTest,
                            public testing::WithParamInterface<InfoCase> {};

TEST_P(KROGetFileInfoTable, TellsWhatIsAtThePath) {
  MakeFile("file.bin", 1234);
  MakeFile("empty.bin", 0);
  std::filesystem::create_directory(Path("dir"));
  std::filesystem::create_symlink(Path("dir"), Path("link-to-dir"));
  // The target "gone" is never created. The row for this link expects exists to be false, which
  // shows that links are followed and not examined themselves.
  std::filesystem::create_symlink(Path("gone"), Path("dangling"));

  const InfoCase& c = GetParam();
  KROFileInfo info;
  info.exists = !c.exists;  // stale values must be replaced
  info.isDirectory = !c.isDirectory;
  info.size = 999;
  ASSERT_HR(S_OK, KROGetFileInfo(KROUnicodeString(Path(c.path)), info));
  EXPECT_EQ(c.exists, info.exists);
  EXPECT_EQ(c.isDirectory, info.isDirectory);
  // The size of a directory depends on the file system, so it is not compared; the 0 in those rows
  // is only a filler.
  if (c.exists && !c.isDirectory) {
    EXPECT_EQ(c.size, info.size);
  }
  if (!c.exists) {
    EXPECT_EQ(0u, info.size);
  }
}

// The backslash row passes through "dir", which must therefore exist for ".." to resolve. A path
// below a plain file counts as missing, not as an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROGetFileInfoTable,
    testing::Values(InfoCase{"file", "file.bin", true, false, 1234},
                    InfoCase{"empty_file", "empty.bin", true, false, 0},
                    InfoCase{"directory", "dir", true, true, 0},
                    InfoCase{"backslash_path", "dir\\..\\file.bin", true, false, 1234},
                    InfoCase{"link_to_directory", "link-to-dir", true, true, 0},
                    InfoCase{"missing", "missing", false, false, 0},
                    InfoCase{"dangling_link", "dangling", false, false, 0},
                    InfoCase{"under_a_file", "file.bin/below", false, false, 0}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(KROGetFileInfoTest, FailsOnlyWhenThePathCannotBeExamined) {
  KROFileInfo info;
  info.size = 7;
  EXPECT_HR(E_INVALIDARG, KROGetFileInfo(KROUnicodeString(""), info));
  EXPECT_EQ(7u, info.size);

  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  std::filesystem::create_directory(Path("locked"));
  MakeFile("locked/inside", 5);
  ASSERT_EQ(0, ::chmod(Path("locked").c_str(), 0));
  // The result is kept and the mode restored before anything is checked, so the directory can be
  // entered again for clean-up whatever the outcome.
  const HRESULT hr = KROGetFileInfo(KROUnicodeString(Path("locked") + "/inside"), info);
  ::chmod(Path("locked").c_str(), 0700);
  EXPECT_HR(STG_E_ACCESSDENIED, hr);
  EXPECT_EQ(7u, info.size);
}

}  // namespace
