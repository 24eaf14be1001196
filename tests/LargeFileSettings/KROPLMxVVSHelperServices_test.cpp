// Temporary folder names of archives. The staging roots are exercised by the
// *_scenario programs, since they are worked out once per process.
#include "KROPLMxVVSHelperServices.h"

#include "LargeFileTestSupport.h"

namespace {

// One path with its expected outcome. The folder field has two uses, chosen by hr: the folder name
// on success, the printed line on failure.
struct FolderCase {
  const char* name;
  const char* path;
  HRESULT hr;
  const char* folder;  // on success; on failure the line written to standard output
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class TmpFolderName : public testing::TestWithParam<FolderCase> {};

TEST_P(TmpFolderName, DropsTheExtensionOrRefusesWithOneLine) {
  const FolderCase& c = GetParam();
  KROUnicodeString path(c.path);
  // A marker that shows whether a refused path still wrote to the output.
  KROUnicodeString name("untouched");
  // Must be in place before the call, so that the line printed by a refusal is caught.
  kro_test::StdoutCapture out;
  const HRESULT hr = KROPLMxVVSHelperServices::GetTmpFolderName(path, name);
  const std::string written = out.Take();

  ASSERT_HR(c.hr, hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(c.folder, name.str());
    EXPECT_EQ("", written);
  } else {
    EXPECT_EQ("untouched", name.str());
    // The table leaves out the line end, which is added here. Comparing the whole text also proves
    // that only one line was printed.
    EXPECT_EQ(std::string(c.folder) + "\n", written);
  }
  EXPECT_EQ(c.path, path.str()) << "the input path was changed";
}

// The name is what follows the last backslash, less its last four characters, whatever they are:
// "data.tar.gz" has eleven and leaves "data.ta". A slash is no separator, so "sub/arch.zip" gives
// "sub/arch", and a path with slashes only is refused. Something must remain, so five characters
// is the shortest name accepted: "a.zip" gives "a", while ".zip" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TmpFolderName,
    testing::Values(
        FolderCase{"Zip", "D:\\a\\b\\archive.zip", S_OK, "archive"},
        FolderCase{"StagingExample", "C:\\stage\\job42\\Batch_7.zip", S_OK, "Batch_7"},
        FolderCase{"OnlyTheLastFourCharactersGo", "D:\\x\\data.tar.gz", S_OK, "data.ta"},
        FolderCase{"SlashBelongsToTheFileName", "C:\\dir\\sub/arch.zip", S_OK, "sub/arch"},
        FolderCase{"LeadingSeparatorOnly", "\\archive.zip", S_OK, "archive"},
        FolderCase{"FiveCharacterName", "D:\\x\\a.zip", S_OK, "a"},
        FolderCase{"NoBackslash", "archive.zip", E_FAIL,
                   "KROPLMxVVSHelperServices::GetTmpFolderName Invalid file path "},
        FolderCase{"ForwardSlashesOnly", "D:/a/b/archive.zip", E_FAIL,
                   "KROPLMxVVSHelperServices::GetTmpFolderName Invalid file path "},
        FolderCase{"EmptyPath", "", E_FAIL,
                   "KROPLMxVVSHelperServices::GetTmpFolderName Invalid file path "},
        FolderCase{"EndsInBackslash", "D:\\a\\b\\", E_FAIL,
                   "KROPLMxVVSHelperServices::GetTmpFolderName Empty file name in path D:\\a\\b\\"},
        FolderCase{
            "FourCharacterNameLeavesNothing", "D:\\x\\.zip", E_FAIL,
            "KROPLMxVVSHelperServices::GetTmpFolderName File name too short in path D:\\x\\.zip"},
        FolderCase{
            "ShorterThanTheExtension", "D:\\x\\a.z", E_FAIL,
            "KROPLMxVVSHelperServices::GetTmpFolderName File name too short in path D:\\x\\a.z"},
        FolderCase{
            "OneCharacterName", "D:\\x\\a", E_FAIL,
            "KROPLMxVVSHelperServices::GetTmpFolderName File name too short in path D:\\x\\a"}),
    lf_test::CaseName());

// The blank before the line end is part of the traced text.
TEST(TmpFolderNameTrace, NamesTheFolderOnTheProviderChannel) {
  lf_test::TraceCapture trace;
  KROUnicodeString path("C:\\stage\\job42\\Batch_7.zip");
  KROUnicodeString name;
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetTmpFolderName(path, name));
  EXPECT_EQ("KROPLMxVVSHelperServices::GetTmpFolderName Tmp folder name is Batch_7 \n",
            trace.Text());
}

// The old content must go, unlike in KROVVSUrlLargeFile::GetFullPath, which appends to its
// outputs.
TEST(TmpFolderNameOutput, IsAssignedNotAppendedTo) {
  KROUnicodeString path("D:\\a\\archive.zip");
  KROUnicodeString name("previous");
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetTmpFolderName(path, name));
  EXPECT_EQ("archive", name.str());
}

}  // namespace
