/*
 * Checks the conversion between native file paths and file URLs, and the trace dump that lists
 * pairs of URLs. The conversion tests take a path to a URL, on to text and back, then show that
 * refused input leaves the output as it was. The dump tests share a fixture that points
 * KRO_TRACE_FILE into a temporary directory. Each of them sets KRO_TRACE in its own body and then
 * looks at the trace file, or at its absence.
 */
#include "KROVVSUtils.h"

#include <fstream>
#include <sstream>

#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSUrlUtils.h"

namespace {

using kro_test::ReadFile;

TEST(KROVVSUrlUtils, PathsMakeFileUrlsAndComeBackUnchanged) {
  // The samples mix separators, a space, a literal %20 and braces. The body must equal the path
  // exactly, so nothing is escaped or decoded on the way.
  for (const char* path :
       {"/tmp/a.bin", "C:\\Work\\my file%20.txt", "relative/dir/x", "/tmp/{x}"}) {
    KROVVSUrl url;
    ASSERT_HR(S_OK, KROVVSUrlUtils::FromNativeFilePathToUrl(path, url)) << path;
    EXPECT_TRUE(url.IsFileUrl()) << path;
    EXPECT_EQ(path, url.GetBody().str());

    // The text form survives a parse, so the URL can travel as text.
    KROVVSUrl parsed;
    ASSERT_HR(S_OK, parsed.FromString(url.ToUnicodeString()));
    // Starts with other text, so the comparison also shows that the result replaces the old value
    // and is not appended to it.
    KROUnicodeString back("old");
    ASSERT_HR(S_OK, KROVVSUrlUtils::FromUrlToNativeFilePath(parsed, back)) << path;
    EXPECT_EQ(path, back.str());

    KROOmxFilePath viaUtils("old");
    ASSERT_HR(S_OK, KROVVSUtils::FromUrlToPath(parsed, viaUtils));
    EXPECT_EQ(path, viaUtils.str());
  }
}

TEST(KROVVSUrlUtils, RefusesWhatIsNoFilePathAndLeavesTheOutputAlone) {
  const KROVVSUrl before("zub", "", "(kept)");
  KROVVSUrl url = before;
  EXPECT_HR(E_INVALIDARG, KROVVSUrlUtils::FromNativeFilePathToUrl("", url));
  EXPECT_EQ(before, url);

  // Three ways to be no file path: an empty URL, another scheme with a body that looks like a
  // path, and the file scheme with an empty body.
  for (const KROVVSUrl& notAFile :
       {KROVVSUrl(), KROVVSUrl("zub", "", "/tmp/a"), KROVVSUrl("file", "", "")}) {
    KROUnicodeString path("kept");
    EXPECT_HR(E_INVALIDARG, KROVVSUrlUtils::FromUrlToNativeFilePath(notAFile, path));
    EXPECT_HR(E_INVALIDARG, KROVVSUtils::FromUrlToPath(notAFile, path));
    EXPECT_EQ("kept", path.str());
  }
}

class DumpUrlsAndStreamsTest : public testing::Test {
 protected:
  // Runs after the members are built, so KRO_TRACE_FILE is already set here, while KRO_TRACE
  // follows later in the test body.
  void SetUp() override { KROTrace::ReloadSettings(); }
  void TearDown() override { KROTrace::ReloadSettings(); }

  kro_test::TempDir _dir;
  // The declaration order matters: this path is built from _dir, and _traceTo below is built from
  // this path.
  std::filesystem::path _traceFile = _dir.path() / "trace.log";
  kro_test::ScopedEnv _traceTo{"KRO_TRACE_FILE", _traceFile.string()};
};

TEST_F(DumpUrlsAndStreamsTest, ListsThePairsWhenTheChannelIsActive) {
  kro_test::ScopedEnv on("KRO_TRACE", "VVS");
  const std::filesystem::path source = _dir.path() / "a.bin";
  std::ofstream(source, std::ios::binary) << "12345";
  KROOmxArray<KROVVSUrl> to, from;
  to.Append(KROVVSUrl("zub", "", "(AB)SDv1(100%s)"));
  from.Append(KROVVSUrl::FromFilePath(source.string()));
  to.Append(KROVVSUrl("zub", "", "(CD)"));
  from.Append(KROVVSUrl::FromFilePath((_dir.path() / "missing").string()));

  EXPECT_HR(S_OK, KROVVSUtils::DumpUrlsAndStreams(to, from, false));
  EXPECT_EQ(
      "KROVVSUtils::DumpUrlsAndStreams 2 pair(s)\n"
      "  [1] zub:(AB)SDv1(100%s) -> file:" +
          source.string() +
          "\n"
          "  [2] zub:(CD) -> file:" +
          (_dir.path() / "missing").string() + "\n",
      ReadFile(_traceFile));

  // The trace file grows with each dump, so the second comparison skips what the first one wrote.
  const std::size_t before = ReadFile(_traceFile).size();
  EXPECT_HR(S_OK, KROVVSUtils::DumpUrlsAndStreams(to, from, true));
  EXPECT_EQ(
      "KROVVSUtils::DumpUrlsAndStreams 2 pair(s)\n"
      "  [1] zub:(AB)SDv1(100%s) -> file:" +
          source.string() +
          " (5 bytes)\n"
          "  [2] zub:(CD) -> file:" +
          (_dir.path() / "missing").string() + " (no local file)\n",
      ReadFile(_traceFile).substr(before));
}

TEST_F(DumpUrlsAndStreamsTest, WritesNothingWhileTheChannelIsOff) {
  // The value contains VVS only as part of a longer word, which must not switch the channel on.
  kro_test::ScopedEnv other("KRO_TRACE", "PLMxVVS");
  KROOmxArray<KROVVSUrl> to, from;
  to.Append(KROVVSUrl("zub", "", "(AB)"));
  from.Append(KROVVSUrl::FromFilePath("/tmp/a"));
  EXPECT_HR(S_OK, KROVVSUtils::DumpUrlsAndStreams(to, from, true));
  EXPECT_HR(S_OK, KROVVSUtils::DumpUrlsAndStreams({}, {}, false));
  EXPECT_FALSE(std::filesystem::exists(_traceFile));
}

TEST_F(DumpUrlsAndStreamsTest, RefusesArraysOfDifferentSizes) {
  kro_test::ScopedEnv on("KRO_TRACE", "all");
  KROOmxArray<KROVVSUrl> to, from;
  to.Append(KROVVSUrl("zub", "", "(AB)"));
  EXPECT_HR(E_INVALIDARG, KROVVSUtils::DumpUrlsAndStreams(to, from, false));
  EXPECT_HR(E_INVALIDARG, KROVVSUtils::DumpUrlsAndStreams(from, to, false));
  // The refusal comes before the heading line is written, so not even an empty trace file appears.
  EXPECT_FALSE(std::filesystem::exists(_traceFile));
}

}  // namespace
