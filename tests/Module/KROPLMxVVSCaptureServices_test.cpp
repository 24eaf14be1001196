/*
 * Checks that a capture copies server streams into a dump directory, when copying is asked for,
 * and writes a mapping file with two lines per pair: the file URL's text, then the dump's. The
 * tests fill two parallel lists through UrlList, call dumpURLMAndStreams and compare the result
 * code, the printed line, the mapping and the directory's entries. The dump directory and mapping
 * path are settings that outlive a call, so the fixture sets both before each test. The counter
 * behind generated names runs on between captures, so tests that need its value first read it with
 * NextGeneratedNumber.
 */
#include "KROPLMxVVSCaptureServices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KROListPtrKROVVSUrl.h"
#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;
using kro_test::ReadFile;
using kro_test::StdoutCapture;
using kro_test::TempDir;

// Owns the URLs that a KROListPtrKROVVSUrl only points to; null entries stand for empty
// slots.
class UrlList {
 public:
  // The order of the calls is the slot order, and slot i of the file list is paired with slot i of
  // the server list.
  UrlList& Add(const KROVVSUrl& url) {
    _owned.push_back(std::make_unique<KROVVSUrl>(url));
    // The URL lives on the heap, so its address stays the same when _owned grows and the raw
    // pointers already in _list remain valid as long as this UrlList does.
    _list.Append(_owned.back().get());
    return *this;
  }
  UrlList& AddFile(const fs::path& path) { return Add(KROVVSUrl::FromFilePath(path.string())); }
  UrlList& AddZub(const std::string& body) { return Add(KROVVSUrl("zub", "", body)); }
  UrlList& AddEmptySlot() {
    // Only _list grows here: the slot still counts towards the list's length, so the URLs after it
    // keep their partners in the other list.
    _list.Append(nullptr);
    return *this;
  }
  const KROListPtrKROVVSUrl& list() const { return _list; }

 private:
  std::vector<std::unique_ptr<KROVVSUrl>> _owned;
  KROListPtrKROVVSUrl _list;
};

// Splits at '\n' and marks a last line that lacks one, so a mapping cut short cannot compare
// equal: "a\nb\n" gives "a", "b", while "a\nb" gives "a", "b<no line end>". An empty file gives no
// lines.
std::vector<std::string> Lines(const fs::path& path) {
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The text a dump file's URL has in the mapping: the dump directory, "\", the name.
std::string DumpText(const fs::path& dumpDir, const std::string& name) {
  // The "\" belongs to the mapping's text only. The dump itself is found at dumpDir / name, which
  // is how the tests read it back.
  return "file:" + dumpDir.string() + "\\" + name;
}

// The bytes repeat every 251 positions, which does not divide a 64 KiB chunk (65536 % 251 = 25),
// so a chunk copied twice or to the wrong place shows up. With seed 1 the content starts 1, 132,
// 12, while the second chunk starts with 13.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // a capture reads it. The parent directory must already exist.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Names of the entries in a directory (nothing when it does not exist).
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code overload a directory that cannot be opened gives an end iterator instead
  // of an exception, hence the empty result.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// The generated-name counter's next value, taken by a capture of one underivable name.
unsigned NextGeneratedNumber(const fs::path& dumpDir) {
  // The probe itself uses up one number and replaces dumpDir's map.txt, so call this before the
  // capture under test and only while the mapping file is set to that path.
  UrlList files, servers;
  files.AddFile("/local/probe.bin");
  // The body ends in "/", which leaves no name after the last separator and forces a generated
  // one.
  servers.AddZub("(probe)dir/");
  EXPECT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  const std::vector<std::string> lines = Lines(dumpDir / "map.txt");
  const std::string prefix = DumpText(dumpDir, "");
  // Returns 0 when the mapping is not one pair with a dump in dumpDir, rather than indexing a line
  // that is not there.
  if (lines.size() != 2 || lines[1].rfind(prefix, 0) != 0) return 0;
  // stoul stops at the first character that is no digit: "7.streamGenerated" reads as 7, and the
  // next capture will hand out 8.
  return static_cast<unsigned>(std::stoul(lines[1].substr(prefix.size()))) + 1;
}

class CaptureServicesTest : public testing::Test {
 protected:
  // Sources go to "in" and dumps to "dumps", so Entries(_dumpDir) shows only what a capture left
  // there.
  void SetUp() override {
    _dumpDir = _tmp.path() / "dumps";
    fs::create_directories(_dumpDir);
    fs::create_directories(_tmp.path() / "in");
    // The mapping is given as a bare name that is joined to the dump directory, unlike
    // setMappingFile, which takes the whole path.
    KROPLMxVVSCaptureServices::InitCaptureSrv(_dumpDir.string(), "map.txt");
  }
  fs::path In(const std::string& name) const { return _tmp.path() / "in" / name; }
  fs::path Mapping() const { return _dumpDir / "map.txt"; }

  TempDir _tmp;
  fs::path _dumpDir;
};

TEST_F(CaptureServicesTest, TwoPairsAreCopiedAndMappedInFourLines) {
  // Sizes around the copy's chunk, so that the last partial chunk and an empty stream
  // both reach the dump whole.
  const std::string first = Pattern(3 * 64 * 1024 + 17, 1);
  // That is 196625 bytes: three full chunks and a rest of 17.
  WriteBytes(In("first.bin"), first);
  WriteBytes(In("second.bin"), "");
  UrlList files, servers;
  // These files need not exist: a capture only writes the text of their URLs.
  files.AddFile("/work/a.txt").AddFile("/work/b.txt");
  servers.AddFile(In("first.bin")).AddFile(In("second.bin"));

  StdoutCapture out;
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_EQ("", out.Take());

  EXPECT_EQ((std::vector<std::string>{"file:/work/a.txt", DumpText(_dumpDir, "first.bin"),
                                      "file:/work/b.txt", DumpText(_dumpDir, "second.bin")}),
            Lines(Mapping()));
  EXPECT_EQ(first, ReadFile(_dumpDir / "first.bin"));
  EXPECT_TRUE(fs::exists(_dumpDir / "second.bin"));
  EXPECT_EQ(0u, fs::file_size(_dumpDir / "second.bin"));
  // Nothing staged is left behind.
  EXPECT_EQ((std::vector<std::string>{"first.bin", "map.txt", "second.bin"}), Entries(_dumpDir));
}

// A capture never creates folders: a missing dump directory fails the copy before any
// mapping is written; once the directory is there, a new dump replaces an earlier one.
TEST_F(CaptureServicesTest, AMissingDumpDirectoryFailsTheCopyAnExistingOneGetsNewDumps) {
  const fs::path dumpDir = _tmp.path() / "fresh";
  // Moves the dumps only, so the mapping is still expected in _dumpDir below.
  KROPLMxVVSCaptureServices::setStreamDumpDir(dumpDir.string());
  UrlList files, servers;
  files.AddFile("/work/a.txt");
  servers.AddFile(In("s.bin"));
  WriteBytes(In("s.bin"), "old");
  {
    StdoutCapture out;
    EXPECT_HR(E_FAIL,
              KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
    EXPECT_EQ("KROPLMxVVSCaptureServices _dumpStreams FAILED\n", out.Take());
  }
  EXPECT_FALSE(fs::exists(dumpDir));
  EXPECT_FALSE(fs::exists(Mapping()));
  fs::create_directory(dumpDir);
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  // The second capture uses the name "s.bin" again instead of a generated one: a dump left by an
  // earlier capture does not count as a name clash, only a repeat within one capture does.
  WriteBytes(In("s.bin"), "new content");
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_EQ("new content", ReadFile(dumpDir / "s.bin"));
  // The mapping file stayed where InitCaptureSrv put it.
  EXPECT_EQ(DumpText(dumpDir, "s.bin"), Lines(Mapping()).at(1));
}

// A URL text with a line end would shift every later pair of the mapping: the capture
// is refused and the mapping file left as it was.
TEST_F(CaptureServicesTest, AUrlTextWithALineEndIsRefusedAndTheMappingKept) {
  WriteBytes(Mapping(), "earlier mapping\n");
  // The NUL case needs the explicit length; built from the pointer alone, the string would end at
  // "/work/a".
  for (const std::string& path : {std::string("/work/a\nb.txt"), std::string("/work/a\rb.txt"),
                                  std::string("/work/a\0b.txt", 14)}) {
    UrlList files, servers;
    // The refused URL comes second, after a valid pair, so the kept mapping shows that no part of
    // the new one was written before the refusal.
    files.AddFile("/work/first.txt").AddFile(path);
    servers.AddFile(In("one.bin")).AddFile(In("two.bin"));
    StdoutCapture out;
    EXPECT_HR(E_INVALIDARG,
              KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
    EXPECT_THAT(out.Take(), testing::HasSubstr(" holds a line end or a NUL byte\n"));
    EXPECT_EQ("earlier mapping\n", ReadFile(Mapping()));
  }
}

TEST_F(CaptureServicesTest, WithoutCopyTheMappingNamesTheDumpsThatWouldBeMade) {
  UrlList files, servers;
  files.AddFile("/work/a.txt").AddFile("/work/b.txt");
  // A name is whatever follows the last separator, even inside a zub body:
  // 'x/y/report.pdf',1,2,... gives "report.pdf',1,2,'k','m')". The second source does not exist,
  // which is no failure because without copying no stream is read.
  servers.AddZub("(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'x/y/report.pdf',1,2,'k','m')")
      .AddFile(In("missing.bin"));
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  EXPECT_EQ(
      (std::vector<std::string>{"file:/work/a.txt", DumpText(_dumpDir, "report.pdf',1,2,'k','m')"),
                                "file:/work/b.txt", DumpText(_dumpDir, "missing.bin")}),
      Lines(Mapping()));
  EXPECT_EQ((std::vector<std::string>{"map.txt"}), Entries(_dumpDir));
}

TEST_F(CaptureServicesTest, InitJoinsDirectoryAndNameAndSetMappingFileMovesOnlyTheMapping) {
  UrlList files, servers;
  files.AddFile("/work/a.txt");
  servers.AddFile(In("s.bin"));
  WriteBytes(In("s.bin"), "abc");
  const fs::path other = _tmp.path() / "other.txt";
  KROPLMxVVSCaptureServices::setMappingFile(other.string());
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_FALSE(fs::exists(Mapping()));
  EXPECT_EQ((std::vector<std::string>{"file:/work/a.txt", DumpText(_dumpDir, "s.bin")}),
            Lines(other));
  EXPECT_EQ("abc", ReadFile(_dumpDir / "s.bin"));
}

TEST_F(CaptureServicesTest, GeneratedNamesCountOnAcrossCaptures) {
  const unsigned n = NextGeneratedNumber(_dumpDir);
  UrlList files, servers;
  files.AddFile("/work/a.txt").AddFile("/work/b.txt");
  // Both "/" and "\" count as separators, so neither body has a name left after its last one.
  servers.AddZub("(0123)dir/").Add(KROVVSUrl("zub", "", "(4567)\\"));
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  std::vector<std::string> lines = Lines(Mapping());
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(DumpText(_dumpDir, std::to_string(n) + ".streamGenerated"), lines[1]);
  EXPECT_EQ(DumpText(_dumpDir, std::to_string(n + 1) + ".streamGenerated"), lines[3]);

  UrlList moreFiles, moreServers;
  moreFiles.AddFile("/work/c.txt");
  moreServers.AddZub("(89AB)dir/");
  ASSERT_HR(S_OK, KROPLMxVVSCaptureServices::dumpURLMAndStreams(moreFiles.list(),
                                                                moreServers.list(), false));
  // The probe took n - 1 and the first capture n and n + 1, so a new capture goes on at n + 2.
  EXPECT_EQ(DumpText(_dumpDir, std::to_string(n + 2) + ".streamGenerated"), Lines(Mapping()).at(1));
}

// Names that would leave the dump directory, or that it cannot hold, are replaced by
// generated ones.
class CaptureUnsafeNameTest : public CaptureServicesTest,
                              public testing::WithParamInterface<std::string> {};

TEST_P(CaptureUnsafeNameTest, GetsAGeneratedName) {
  // Copying is off in the probe and in the capture, so map.txt stays the directory's only entry.
  const unsigned n = NextGeneratedNumber(_dumpDir);
  UrlList files, servers;
  files.AddFile("/work/a.txt");
  servers.Add(KROVVSUrl("file", "", GetParam()));
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  EXPECT_EQ(DumpText(_dumpDir, std::to_string(n) + ".streamGenerated"), Lines(Mapping()).at(1));
  EXPECT_EQ((std::vector<std::string>{"map.txt"}), Entries(_dumpDir));
}

// "a..b" is refused for merely containing "..", and "/in/" for leaving an empty name. The last
// name has 256 characters, one more than the 255 bytes a file name may usually have on Linux.
INSTANTIATE_TEST_SUITE_P(Names, CaptureUnsafeNameTest,
                         testing::Values("/in/..", "\\in\\.", "/in/a..b", "/in/", "..",
                                         "/in/" + std::string(256, 'x')));

TEST_F(CaptureServicesTest, StreamsOfOneNameKeepSeparateDumps) {
  fs::create_directories(_tmp.path() / "in" / "sub");
  WriteBytes(In("same.bin"), "one");
  WriteBytes(In("sub/same.bin"), "two");
  WriteBytes(In("odd..name"), "three");
  // Numbers are taken in list order and only by streams that need one: "same.bin" keeps its name,
  // its repeat gets n, and "odd..name" gets n + 1.
  const unsigned n = NextGeneratedNumber(_dumpDir);
  UrlList files, servers;
  files.AddFile("/work/a.txt").AddFile("/work/b.txt").AddFile("/work/c.txt");
  servers.AddFile(In("same.bin")).AddFile(In("sub/same.bin")).AddFile(In("odd..name"));
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  const std::string second = std::to_string(n) + ".streamGenerated";
  const std::string third = std::to_string(n + 1) + ".streamGenerated";
  EXPECT_EQ((std::vector<std::string>{"file:/work/a.txt", DumpText(_dumpDir, "same.bin"),
                                      "file:/work/b.txt", DumpText(_dumpDir, second),
                                      "file:/work/c.txt", DumpText(_dumpDir, third)}),
            Lines(Mapping()));
  EXPECT_EQ("one", ReadFile(_dumpDir / "same.bin"));
  EXPECT_EQ("two", ReadFile(_dumpDir / second));
  EXPECT_EQ("three", ReadFile(_dumpDir / third));
}

TEST_F(CaptureServicesTest, NonAsciiFileUrlIsWrittenWhole) {
  UrlList files, servers;
  const std::string path = "/work/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt";
  files.Add(KROVVSUrl::FromFilePath(path));
  servers.AddZub("(0123)x/n.bin");
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  // Compares the raw file, so the UTF-8 bytes and both line ends must match exactly.
  EXPECT_EQ("file:" + path + "\n" + DumpText(_dumpDir, "n.bin") + "\n", ReadFile(Mapping()));
}

TEST_F(CaptureServicesTest, ListsOfDifferentLengthsDumpNothing) {
  // The source exists and could be copied, so the empty dump directory shows that the lengths are
  // compared before any stream is touched.
  WriteBytes(In("s.bin"), "abc");
  UrlList files, servers;
  files.AddFile("/work/a.txt");
  servers.AddFile(In("s.bin")).AddFile(In("s.bin"));
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_EQ("KROPLMxVVSCaptureServices nbfileURLs != nbzubURLs \n", out.Take());
  EXPECT_TRUE(Entries(_dumpDir).empty());
}

TEST_F(CaptureServicesTest, EmptyListsDoNothing) {
  UrlList files, servers;
  StdoutCapture out;
  EXPECT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_EQ("KROPLMxVVSCaptureServices nothing to do leaving\n", out.Take());
  // Not even an empty mapping file is created, although the result is S_OK.
  EXPECT_TRUE(Entries(_dumpDir).empty());
}

TEST_F(CaptureServicesTest, AFailedCopyStopsAndKeepsWhatWasDumpedAndTheOldMapping) {
  WriteBytes(Mapping(), "previous mapping\n");
  WriteBytes(In("s.bin"), "abc");
  UrlList files, servers;
  files.AddFile("/work/a.txt").AddFile("/work/b.txt").AddFile("/work/c.txt");
  // The third stream repeats "s.bin", so a copy that went on after the failure would leave an
  // additional dump under a generated name. The exact entry list below rules that out.
  servers.AddFile(In("s.bin")).AddFile(In("missing.bin")).AddFile(In("s.bin"));
  StdoutCapture out;
  EXPECT_HR(E_FAIL,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_EQ("KROPLMxVVSCaptureServices _dumpStreams FAILED\n", out.Take());
  EXPECT_EQ("previous mapping\n", ReadFile(Mapping()));
  EXPECT_EQ((std::vector<std::string>{"map.txt", "s.bin"}), Entries(_dumpDir));
}

TEST_F(CaptureServicesTest, AnEmptyLastSlotFailsTheDump) {
  UrlList files, servers;
  // The empty slot is in the last pair, which fails the capture while it handles the streams. In
  // an earlier pair an empty file slot is only reported when the mapping is built.
  files.AddFile("/work/a.txt").AddEmptySlot();
  servers.AddZub("(0)a").AddZub("(1)b");
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  EXPECT_EQ("KROPLMxVVSCaptureServices _dumpStreams FAILED\n", out.Take());
  EXPECT_FALSE(fs::exists(Mapping()));
}

TEST_F(CaptureServicesTest, AnEarlierStreamNotDumpedIsLeftOutOfTheMapping) {
  UrlList files, servers;
  files.AddFile("/work/a.txt").AddFile("/work/b.txt");
  // An empty server slot before the last one drops its whole pair, file URL included, so the
  // remaining lines still alternate between file and dump.
  servers.AddEmptySlot().AddZub("(1)x/b");
  ASSERT_HR(S_OK,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  EXPECT_EQ((std::vector<std::string>{"file:/work/b.txt", DumpText(_dumpDir, "b")}),
            Lines(Mapping()));
}

TEST_F(CaptureServicesTest, AnEarlierEmptyFileSlotFailsTheMappingAndKeepsTheOldOne) {
  WriteBytes(Mapping(), "previous mapping\n");
  UrlList files, servers;
  files.AddEmptySlot().AddFile("/work/b.txt");
  servers.AddZub("(0)a").AddZub("(1)b");
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  // The message comes from the mapping step, so the streams had already been accepted; the old
  // mapping survives because the new one is not written until its texts are complete.
  EXPECT_EQ("Null file URL passed\n", out.Take());
  EXPECT_EQ("previous mapping\n", ReadFile(Mapping()));
  EXPECT_EQ((std::vector<std::string>{"map.txt"}), Entries(_dumpDir));
}

TEST_F(CaptureServicesTest, AFileUrlWithoutTextFailsTheMapping) {
  UrlList files, servers;
  // A protocol holding ":" has no text form that reads back.
  files.Add(KROVVSUrl("fi:le", "", "/work/a.txt"));
  servers.AddZub("(0)a");
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  EXPECT_EQ("_dumpURLMapping VVSUrl->ConvertToString failed\n", out.Take());
  EXPECT_FALSE(fs::exists(Mapping()));
}

TEST_F(CaptureServicesTest, AnUnwritableMappingFileIsReportedWithItsPath) {
  // The folder is missing, so the file cannot be opened for writing. The dump directory is valid,
  // which leaves the mapping as the only cause of failure.
  const fs::path mapping = _tmp.path() / "no-such-dir" / "map.txt";
  KROPLMxVVSCaptureServices::setMappingFile(mapping.string());
  UrlList files, servers;
  files.AddFile("/work/a.txt");
  servers.AddZub("(0)a");
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), false));
  EXPECT_EQ("KROPLMxVVSCaptureServices can't openwrite mapping file : " + mapping.string() + "\n",
            out.Take());
}

TEST_F(CaptureServicesTest, WithoutADumpDirectoryNothingIsWritten) {
  KROPLMxVVSCaptureServices::setStreamDumpDir("");
  WriteBytes(In("s.bin"), "abc");
  UrlList files, servers;
  files.AddFile("/work/a.txt");
  servers.AddFile(In("s.bin"));
  StdoutCapture out;
  // The code differs from that of a failed copy, which gives E_FAIL, although the printed line is
  // the same.
  EXPECT_HR(E_INVALIDARG,
            KROPLMxVVSCaptureServices::dumpURLMAndStreams(files.list(), servers.list(), true));
  EXPECT_EQ("KROPLMxVVSCaptureServices _dumpStreams FAILED\n", out.Take());
  // The mapping path set by the fixture is still valid, so its absence shows that the capture
  // ended before the mapping step.
  EXPECT_FALSE(fs::exists(Mapping()));
}

}  // namespace
