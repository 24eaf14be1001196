// The LFInfo token and reading large-file URLs back into paths. Create, which needs the
// process-wide settings, is exercised by the *_scenario programs.
#include "KROVVSUrlLargeFile.h"

#include <string>

#include "KROVVSUrlLargeFileToken.h"
#include "LFRootDirWrapper.h"
#include "LargeFileTestSupport.h"

namespace {

// What BuildLFInfoToken gives for ExampleSettings and the path sub\part7.bin. The fields are the
// Unix working root, Unix staging root, Windows working root, Windows staging root and relative
// path, in that order and with slashes throughout.
const char* const kExampleBody =
    "LFInfo(/data/lf/work,/data/lf/stage,L:/lf/work,L:/lf/stage,sub/part7.bin)";

// The constructor takes the roots in the same order as the token's fields, with both Unix roots
// before the Windows ones. The Windows roots have backslashes here, so the tests can see them
// turned into slashes.
LFRootDirWrapper ExampleSettings() {
  KROUnicodeString uw("/data/lf/work"), us("/data/lf/stage"), ww("L:\\lf\\work"),
      ws("L:\\lf\\stage");
  LFRootDirWrapper::KROServerType type = LFRootDirWrapper::UnixServer;
  return LFRootDirWrapper(uw, us, ww, ws, type);
}

// Wraps a body without checking it, so the tests can also pass malformed ones.
KROVVSUrl LargeFileUrl(const std::string& body) {
  return KROVVSUrl("largefile", "", KROUnicodeString(body));
}

// ---------------------------------------------------------------------------------------
// BuildLFInfoToken

TEST(LFInfoToken, BodyWithAllFiveFields) {
  LFRootDirWrapper settings = ExampleSettings();
  KROUnicodeString body;
  ASSERT_HR(S_OK, BuildLFInfoToken(settings, KROUnicodeString("sub\\part7.bin"), body));
  ASSERT_EQ(kExampleBody, body.str());

  const std::string& text = body.str();
  // The positions follow from the field lengths. "LFInfo(" takes 7 characters and the first root
  // 13, which puts the first comma at 20. Roots of 14, 10 and 11 characters put the others at 35,
  // 46 and 58. The relative path fills 59 to 71, the parenthesis stands at 72, and the size is 73.
  ASSERT_EQ(73u, text.size());
  EXPECT_EQ(0u, text.find("LFInfo("));
  std::vector<std::size_t> separators;
  // Starts at 7, just past "LFInfo(", and goes on one past each hit so that the same comma isn't
  // found again.
  for (std::size_t at = text.find(',', 7); at != std::string::npos; at = text.find(',', at + 1))
    separators.push_back(at);
  EXPECT_THAT(separators, testing::ElementsAre(20u, 35u, 46u, 58u));
  EXPECT_EQ(72u, text.find(')', 59));
}

// The conversion covers the Unix roots and the relative path as well as the Windows roots, and a
// separator at the end of a root is kept. The text already in the body must stay in front of the
// token.
TEST(LFInfoToken, WritesEveryBackslashAsSlashAndAppends) {
  KROUnicodeString uw("\\\\unix\\work"), us("/u/stage"), ww("W:\\a\\b\\"), ws("\\\\srv\\stage");
  LFRootDirWrapper::KROServerType type = LFRootDirWrapper::WindowsServer;
  LFRootDirWrapper settings(uw, us, ww, ws, type);
  KROUnicodeString body("prefix:");
  ASSERT_HR(S_OK, BuildLFInfoToken(settings, KROUnicodeString("x\\y/z.bin"), body));
  EXPECT_EQ("prefix:LFInfo(//unix/work,/u/stage,W:/a/b/,//srv/stage,x/y/z.bin)", body.str());
}

// Empty fields keep their commas, so the token has its four separators whatever the settings are,
// and GetFullPath can still read it.
TEST(LFInfoToken, EmptySettingsAndPathGiveTheBareSkeleton) {
  LFRootDirWrapper settings;
  KROUnicodeString body;
  ASSERT_HR(S_OK, BuildLFInfoToken(settings, KROUnicodeString(), body));
  EXPECT_EQ("LFInfo(,,,,)", body.str());
}

// ---------------------------------------------------------------------------------------
// IsLFInfoExist

struct ExistCase {
  const char* body;
  bool exists;
  friend void PrintTo(const ExistCase& c, std::ostream* os) { *os << '"' << c.body << '"'; }
};

class LFInfoExists : public testing::TestWithParam<ExistCase> {};

// Only the start of the token is looked for, so true does not promise that GetFullPath will
// succeed: "LFInfo(" alone passes here and fails there.
TEST_P(LFInfoExists, LooksForTheTokenStartAnywhereInTheBody) {
  EXPECT_EQ(GetParam().exists, KROVVSUrlLargeFile::IsLFInfoExist(LargeFileUrl(GetParam().body)))
      << "body: " << GetParam().body;
}

// The match is exact, including case and the parenthesis directly after the name, so "lfinfo(" and
// "LFInfo (" do not count.
INSTANTIATE_TEST_SUITE_P(Bodies, LFInfoExists,
                         testing::Values(ExistCase{kExampleBody, true}, ExistCase{"LFInfo(", true},
                                         ExistCase{"junk LFInfo(a", true}, ExistCase{"", false},
                                         ExistCase{"LFInfo", false},
                                         ExistCase{"LFInfo (a,b,c,d,e)", false},
                                         ExistCase{"lfinfo(a,b,c,d,e)", false},
                                         ExistCase{"(0123456789ABCDEF)SDv1(pdf)", false}));

// The first URL has the token start in both of its other parts and must still give false. The
// second has another protocol and must give true.
TEST(LFInfoExistsProtocol, LooksAtTheBodyOnly) {
  EXPECT_FALSE(
      KROVVSUrlLargeFile::IsLFInfoExist(KROVVSUrl("LFInfo(", "LFInfo(", KROUnicodeString("x"))));
  EXPECT_TRUE(
      KROVVSUrlLargeFile::IsLFInfoExist(KROVVSUrl("zub", "", KROUnicodeString(kExampleBody))));
}

// ---------------------------------------------------------------------------------------
// GetFullPath

struct PathCase {
  const char* name;
  std::string body;
  // On a failure the three texts after it are unused, since the test then expects empty outputs.
  HRESULT hr;
  const char* fullPath;
  const char* root;
  const char* relative;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class FullPath : public testing::TestWithParam<PathCase> {};

// A failed reading must leave the outputs and the trace empty, so all the fields have to be found
// before anything is written.
TEST_P(FullPath, ReadsTheFieldsOrWritesNothing) {
  const PathCase& c = GetParam();
  // Set up before the call, so that a trace written ahead of a failure would be noticed.
  lf_test::TraceCapture trace;
  KROVVSUrl url = LargeFileUrl(c.body);
  KROUnicodeString fullPath, root, relative;

  ASSERT_HR(c.hr, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));
  if (c.hr == S_OK) {
    EXPECT_EQ(c.fullPath, fullPath.str());
    EXPECT_EQ(c.root, root.str());
    EXPECT_EQ(c.relative, relative.str());
    EXPECT_NE("", trace.Text());
  } else {
    EXPECT_EQ("", fullPath.str());
    EXPECT_EQ("", root.str());
    EXPECT_EQ("", relative.str());
    EXPECT_EQ("", trace.Text()) << "a failed reading was traced";
  }
}

// Reading starts at the first "LFInfo(", takes the next four commas as separators and ends at the
// first closing parenthesis after the fourth. Later commas belong to the relative path, but a
// comma inside a root shifts the fields: in "/u,/s,W:/w,x,W:/s,rel/f.bin" the fourth field is x
// and the relative path starts at W:. The full path joins the third field to the fifth, with a
// backslash between them only if the root is neither empty nor already ends in one. The huge
// bodies have 4194304 characters to search before they fail.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FullPath,
    testing::Values(
        PathCase{"AllFiveFields", kExampleBody, S_OK, "L:\\lf\\work\\sub\\part7.bin",
                 "L:\\lf\\work", "sub\\part7.bin"},
        PathCase{"CommaInRelativePathIsKept", "LFInfo(/u,/s,W:/w,W:/s,a,b/c.bin)", S_OK,
                 "W:\\w\\a,b\\c.bin", "W:\\w", "a,b\\c.bin"},
        PathCase{"ParenthesisInRelativePathEndsIt", "LFInfo(/u,/s,W:/w,W:/s,dir/f(1).bin)", S_OK,
                 "W:\\w\\dir\\f(1", "W:\\w", "dir\\f(1"},
        PathCase{"CommaInARootShiftsTheFields", "LFInfo(/u,/s,W:/w,x,W:/s,rel/f.bin)", S_OK,
                 "W:\\w\\W:\\s,rel\\f.bin", "W:\\w", "W:\\s,rel\\f.bin"},
        PathCase{"BackslashesInTheBodyStay", "LFInfo(/u,/s,W:\\w,W:\\s,a\\b.bin)", S_OK,
                 "W:\\w\\a\\b.bin", "W:\\w", "a\\b.bin"},
        PathCase{"EmptyRelativePathGivesTheRootJoinedWithNothing", "LFInfo(/u,/s,W:/w,W:/s,)", S_OK,
                 "W:\\w\\", "W:\\w", ""},
        PathCase{"RootEndingInSeparatorGetsNoSecondOne", "LFInfo(/u,/s,W:/w/,W:/s,f.bin)", S_OK,
                 "W:\\w\\f.bin", "W:\\w\\", "f.bin"},
        PathCase{"EmptyRootGivesTheRelativePathAlone", "LFInfo(/u,/s,,W:/s,a/f.bin)", S_OK,
                 "a\\f.bin", "", "a\\f.bin"},
        PathCase{"AllFieldsEmpty", "LFInfo(,,,,)", S_OK, "", "", ""},
        PathCase{"TextBeforeTheTokenIsSkipped", "junk,,,,)LFInfo(/u,/s,W:/w,W:/s,f.bin)", S_OK,
                 "W:\\w\\f.bin", "W:\\w", "f.bin"},
        PathCase{"TheFirstTokenCounts",
                 "LFInfo(/u,/s,W:/one,W:/s,f.bin)LFInfo(/u,/s,W:/two,W:/s,g.bin)", S_OK,
                 "W:\\one\\f.bin", "W:\\one", "f.bin"},
        PathCase{"NoToken", "/u,/s,W:/w,W:/s,f.bin)", E_FAIL, "", "", ""},
        PathCase{"EmptyBody", "", E_FAIL, "", "", ""},
        PathCase{"TokenStartOnly", "LFInfo(", E_FAIL, "", "", ""},
        PathCase{"ThreeSeparators", "LFInfo(/u,/s,W:/w,f.bin)", E_FAIL, "", "", ""},
        PathCase{"NoClosingParenthesis", "LFInfo(/u,/s,W:/w,W:/s,f.bin", E_FAIL, "", "", ""},
        PathCase{"ParenthesisOnlyBeforeTheFourthSeparator", "LFInfo(/u,/s),W:/w,W:/s,f.bin", E_FAIL,
                 "", "", ""},
        PathCase{"SeparatorsOnlyBeforeTheToken", ",,,,LFInfo()", E_FAIL, "", "", ""},
        PathCase{"HugeBodyWithoutClosingParenthesis", "LFInfo(" + std::string(4 << 20, ','), E_FAIL,
                 "", "", ""},
        PathCase{"HugeBodyWithoutSeparators", "LFInfo(" + std::string(4 << 20, 'a') + ")", E_FAIL,
                 "", "", ""}),
    lf_test::CaseName());

// The name alone is 4194304 characters long and must come back whole in both outputs, so no buffer
// of fixed size can hold the fields on the way.
TEST(FullPathLarge, ReadsAHugeRelativePathWhole) {
  const std::string longName(4 << 20, 'n');
  KROVVSUrl url = LargeFileUrl("LFInfo(/u,/s,W:/w,W:/s," + longName + ")");
  KROUnicodeString fullPath, root, relative;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));
  EXPECT_EQ(longName, relative.str());
  EXPECT_EQ("W:\\w\\" + longName, fullPath.str());
}

// The order of the trace is not that of the token: the Windows staging root comes first, then both
// working roots, then the Unix staging root. The identifier shows the token with its slashes,
// while the Windows fields show the converted backslashes. The blanks around the line ends are
// compared too.
TEST(FullPathTrace, ListsEveryFieldInItsPlace) {
  lf_test::TraceCapture trace;
  KROVVSUrl url = LargeFileUrl(kExampleBody);
  KROUnicodeString fullPath, root, relative;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));
  EXPECT_EQ(
      "KROVVSUrlLargeFile::GetFullPath FullPath :<L:\\lf\\work\\sub\\part7.bin>\n"
      " LFRootDir Identifier "
      ":<LFInfo(/data/lf/work,/data/lf/stage,L:/lf/work,L:/lf/stage,sub/part7.bin)>\n"
      " RelativeFullPath :<sub\\part7.bin> \n"
      " LFPathSDWindows :<L:\\lf\\stage> \n"
      "LFPathWDWindows :<L:\\lf\\work> \n"
      " LFPathWDUnix :</data/lf/work> \n"
      "LFPathSDUnix :</data/lf/stage>\n",
      trace.Text());
}

// The second call gets the outputs of the first and adds to them, so a caller who wants just one
// path must pass empty strings. The trace capture starts after the first call, so it holds the
// second alone, and it shows the output as it stands after appending.
TEST(FullPathTrace, OutputsAreAppendedToAndTheTraceShowsTheWholeFullPath) {
  KROVVSUrl url = LargeFileUrl("LFInfo(/u,/s,W:/w,W:/s,f.bin)");
  KROUnicodeString fullPath, root, relative;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));

  lf_test::TraceCapture trace;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));
  EXPECT_EQ("W:\\w\\f.binW:\\w\\f.bin", fullPath.str());
  EXPECT_EQ("W:\\wW:\\w", root.str());
  EXPECT_EQ("f.binf.bin", relative.str());
  EXPECT_THAT(trace.Text(),
              testing::StartsWith(
                  "KROVVSUrlLargeFile::GetFullPath FullPath :<W:\\w\\f.binW:\\w\\f.bin>\n"));
}

// The fields come from the URL and must reach the trace as data, never as part of a format string.
// There "%s" would read an argument that was not passed and "%n" would write through one.
TEST(FullPathFormat, PercentSignsInFieldsAreTracedAsText) {
  lf_test::TraceCapture trace;
  KROVVSUrl url = LargeFileUrl("LFInfo(%s,%n,W:/%d,%x,%s%s.bin)");
  KROUnicodeString fullPath, root, relative;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));
  EXPECT_EQ("W:\\%d\\%s%s.bin", fullPath.str());
  EXPECT_THAT(trace.Text(), testing::HasSubstr("LFPathWDUnix :<%s> \nLFPathSDUnix :<%n>\n"));
}

// ---------------------------------------------------------------------------------------
// GetFileInfo

TEST(FileInfo, SplitsTheFullPathOfAllFiveFields) {
  KROVVSUrl url = LargeFileUrl(kExampleBody);
  // Each output starts with its own text: the directory and the file name are appended to, while
  // the second argument must stay as it was.
  KROUnicodeString unused("untouched"), directory("dir:"), fileName("name:");
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFileInfo(url, unused, directory, fileName));
  // The full path is split at its last backslash, which ends up in neither part.
  EXPECT_EQ("dir:L:\\lf\\work\\sub", directory.str());
  EXPECT_EQ("name:part7.bin", fileName.str());
  EXPECT_EQ("untouched", unused.str());
}

struct FileInfoCase {
  const char* name;
  std::string body;
  friend void PrintTo(const FileInfoCase& c, std::ostream* os) { *os << c.name; }
};

// Uses bodies that GetFullPath can't read either, since the full path has to be read before it can
// be split.
class FileInfoFailure : public testing::TestWithParam<FileInfoCase> {};

TEST_P(FileInfoFailure, FailsWithoutWriting) {
  KROVVSUrl url = LargeFileUrl(GetParam().body);
  // Three different markers, so that a write to any one of the outputs, or a swap between them, is
  // noticed.
  KROUnicodeString unused("u"), directory("d"), fileName("f");
  // An EXPECT, so the outputs are still checked when the result is wrong.
  EXPECT_HR(E_FAIL, KROVVSUrlLargeFile::GetFileInfo(url, unused, directory, fileName));
  EXPECT_EQ("u", unused.str());
  EXPECT_EQ("d", directory.str());
  EXPECT_EQ("f", fileName.str());
}

// "LFInfo(a,b,c,d" has one comma too few, and "LFInfo(a,b,c,d,e" has all four but no closing
// parenthesis. The last body has 1048576 commas and no parenthesis, so it too must fail without a
// write.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FileInfoFailure,
    testing::Values(FileInfoCase{"EmptyBody", ""}, FileInfoCase{"NoToken", "no token"},
                    FileInfoCase{"ThreeSeparators", "LFInfo(a,b,c,d"},
                    FileInfoCase{"NoClosingParenthesis", "LFInfo(a,b,c,d,e"},
                    FileInfoCase{"HugeBodyOfSeparators", "LFInfo(" + std::string(1 << 20, ',')}),
    lf_test::CaseName());

}  // namespace
