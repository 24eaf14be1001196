/*
 * Runs the path helpers and file calls against a real file system. Two tables feed join and split
 * cases through one test body each, comparing plain strings; the file operation tests work in a
 * fresh TempDir and compare the codes and values that come back. In those tests the steps build on
 * each other: the directory must exist before a file is opened in it, and the file is deleted
 * before the calls that expect STG_E_FILENOTFOUND.
 */
#include <sys/stat.h>

#include <fstream>

#include "KROFile.h"
#include "KROTestSupport.h"

namespace {

struct JoinCase {
  const char* directory;
  const char* name;
  const char* joined;
};

class KROMakePathTable : public testing::TestWithParam<JoinCase> {};

TEST_P(KROMakePathTable, JoinsWithOneSeparator) {
  // The output starts with text in it, so a join that appended instead of replacing would fail.
  KROUnicodeString path("old content is replaced");
  EXPECT_HR(S_OK, KROMakePath(GetParam().directory, GetParam().name, path));
  EXPECT_EQ(KROUnicodeString(GetParam().joined), path);
}

// The added separator is a backslash even when the directory is written with slashes. None is
// added after a trailing slash or backslash, or when the directory is empty; an empty name still
// gets one.
INSTANTIATE_TEST_SUITE_P(Cases, KROMakePathTable,
                         testing::Values(JoinCase{"C:\\root", "a\\b.txt", "C:\\root\\a\\b.txt"},
                                         JoinCase{"/root", "f", "/root\\f"},
                                         JoinCase{"/root/", "f", "/root/f"},
                                         JoinCase{"root\\", "f", "root\\f"}, JoinCase{"", "f", "f"},
                                         JoinCase{"d", "", "d\\"}));

struct SplitCase {
  const char* path;
  const char* directory;
  const char* name;
};

class KROSplitPathTable : public testing::TestWithParam<SplitCase> {};

TEST_P(KROSplitPathTable, SplitsAtTheLastSeparator) {
  KROUnicodeString directory("x"), name("y");
  EXPECT_HR(S_OK, KROSplitPath(GetParam().path, directory, name));
  EXPECT_EQ(KROUnicodeString(GetParam().directory), directory);
  EXPECT_EQ(KROUnicodeString(GetParam().name), name);
}

// Whichever of the two separators comes last splits the path and is dropped from both halves. The
// root is the exception: "/b.txt" keeps "/" as its directory, because an empty one would turn it
// into a relative path.
INSTANTIATE_TEST_SUITE_P(Cases, KROSplitPathTable,
                         testing::Values(SplitCase{"C:\\root\\a\\b.txt", "C:\\root\\a", "b.txt"},
                                         SplitCase{"/root/a/b.txt", "/root/a", "b.txt"},
                                         SplitCase{"/root\\a/b", "/root\\a", "b"},
                                         SplitCase{"b.txt", "", "b.txt"},
                                         SplitCase{"dir/", "dir", ""},
                                         SplitCase{"/b.txt", "/", "b.txt"}, SplitCase{"", "", ""}));

TEST(KRONativePath, TurnsBackslashesIntoSlashes) {
  EXPECT_EQ("/tmp/a/b/c", KRONativePath("/tmp\\a\\b/c"));
}

TEST(KROFileOperations, BackslashPathsReachTheFileSystem) {
  kro_test::TempDir dir;
  const KROUnicodeString sub = KROUnicodeString(dir.str()) + "\\zubilb2";
  ASSERT_HR(S_OK, KROCreateDirectory(sub));
  EXPECT_HR(S_OK, KROCreateDirectory(sub));  // an existing directory is fine
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "zubilb2"));

  const KROUnicodeString file = sub + "\\f.bin";
  std::FILE* f = KROFOpen(file, "wb");
  ASSERT_NE(nullptr, f);
  // The result counts items, not bytes, as with fwrite: one item of 5 bytes gives 1, while the
  // size read back below is 5.
  EXPECT_EQ(1u, KROFWrite("hello", 5, 1, f));
  EXPECT_EQ(0, KROFClose(f));

  KROStat64 st;
  ASSERT_HR(S_OK, KROFileStat64(file, st));
  EXPECT_EQ(5u, st.size);
  EXPECT_FALSE(st.isDirectory);
  EXPECT_GT(st.mtime, 0);
  ASSERT_HR(S_OK, KROFileStat64(sub, st));
  EXPECT_TRUE(st.isDirectory);

  EXPECT_HR(S_OK, KROFileAccess(file, 0));
  EXPECT_HR(S_OK, KROFileAccess(file, 6));
  EXPECT_HR(S_OK, KRODeleteFile(file));
  EXPECT_HR(STG_E_FILENOTFOUND, KRODeleteFile(file));
  EXPECT_HR(STG_E_FILENOTFOUND, KROFileStat64(file, st));
  EXPECT_HR(STG_E_FILENOTFOUND, KROFileAccess(file, 0));
}

TEST(KROFileOperations, RefusesBadArgumentsAndReportsFailures) {
  kro_test::TempDir dir;
  const KROUnicodeString file = KROUnicodeString(dir.str()) + "/plain";
  std::ofstream(file.str()) << "x";
  EXPECT_HR(E_INVALIDARG, KROFileAccess(file, 8));
  EXPECT_HR(E_INVALIDARG, KROFileAccess("", 0));
  EXPECT_HR(E_FAIL, KROCreateDirectory(file));  // a file has that name
  EXPECT_HR(STG_E_FILENOTFOUND, KROCreateDirectory(KROUnicodeString(dir.str()) + "/no/such"));
  KROStat64 st;
  // A plain file in the middle of a path counts as not found, not as a general failure.
  EXPECT_HR(STG_E_FILENOTFOUND, KROFileStat64(file + "/below", st));
  EXPECT_EQ(nullptr, KROFOpen(KROUnicodeString(dir.str()) + "/no/such", "rb"));
  EXPECT_EQ(nullptr, KROFOpen(file, nullptr));
  EXPECT_EQ(0u, KROFWrite("x", 1, 1, nullptr));
  EXPECT_EQ(EOF, KROFClose(nullptr));
}

TEST(KROFileOperations, AccessRefusedOnAReadOnlyDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  kro_test::TempDir dir;
  // Mode 0500 leaves the owner read and search but no write, so access mode 2 is refused below
  // while 4 is granted.
  ASSERT_EQ(0, ::chmod(dir.str().c_str(), 0500));
  EXPECT_HR(E_ACCESSDENIED, KROFileAccess(dir.str(), 2));
  EXPECT_HR(S_OK, KROFileAccess(dir.str(), 4));
  // The same refusal has another code here: KROFileAccess answers E_ACCESSDENIED, creating a
  // directory STG_E_ACCESSDENIED, so a caller of both must handle both.
  EXPECT_HR(STG_E_ACCESSDENIED, KROCreateDirectory(dir.str() + "/sub"));
}

}  // namespace
