/*
 * Exercises a source that walks a list of URLs and hands out one stream after another, along with
 * the sizes, names, correlation identifiers and checksums that go with them. Three parallel lists
 * feed it: the sources are opened and measured, the targets give names and identifiers, and the
 * digests give checksums. Small local files serve as sources, while a log helper redirects error
 * records and trace lines into files so that each failure can be compared word for word. Iteration
 * keeps a position that reset sets back, and reset also drops the cached byte total. The last
 * group checks when the share-deny mode is given up.
 */
#include "KROVVSURLInputStreamSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KROFile.h"
#include "KROILockBytes2.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSUtility.h"
#include "KROTestSupport.h"
#include "KROTrace.h"

namespace {

using kro_test::ScopedEnv;
using kro_test::TempDir;

constexpr const char* kSdv1Body =
    "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note',12,7,'k','main')";
constexpr const char* kSdv1Id = "0123456789ABCDEF0123456789ABCDEF_pdf_'Note'_main";

// Gives an empty string for a file that does not exist, so a test that logs nothing sees no
// records instead of an error.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One record of the error log: identifier and text.
struct Record {
  std::string id;
  std::string text;
  friend bool operator==(const Record&, const Record&) = default;
  friend void PrintTo(const Record& r, std::ostream* os) { *os << r.id << ": " << r.text; }
};

// Sends error records, and the module's trace channel, to files of a fresh directory.
class LogCapture {
 public:
  // The directory has to be declared before the variables, because their values are built from its
  // path. The reload comes last, when all three variables are set, so that the next trace picks
  // them up.
  LogCapture()
      : _errorEnv("KRO_ERROR_LOG", (_dir.path() / "errors.log").string()),
        _traceEnv("KRO_TRACE", std::string("PLMxVVS")),
        _traceFileEnv("KRO_TRACE_FILE", (_dir.path() / "trace.log").string()) {
    KROTrace::ReloadSettings();
  }
  ~LogCapture() {
    // The variables are restored after this body; the next trace reads them again.
    KROTrace::ReloadSettings();
  }

  // Reads the whole log on each call, so the result covers everything written since this object
  // was made.
  std::vector<Record> Records() const {
    std::vector<Record> records;
    std::istringstream lines(ReadText(_dir.path() / "errors.log"));
    for (std::string line; std::getline(lines, line);) {
      // "<time> ERROR sev=1 id=<id> at <file>:<line>: <text>"
      const std::size_t id = line.find(" id=");
      const std::size_t at = line.find(" at ", id);
      // Searching from " at " on skips the colon between file and line, which no blank follows,
      // and stops at the one before the text. Later colons stay in the text: "a.cpp:12:
      // getNextStream: No more" gives "getNextStream: No more".
      const std::size_t text = line.find(": ", at);
      // Records of another severity, or from another source file, fail the test here even when
      // identifier and text would match.
      EXPECT_NE(std::string::npos, line.find(" ERROR sev=1 id=")) << line;
      EXPECT_NE(std::string::npos, line.find("KROVVSURLInputStreamSource.cpp:")) << line;
      records.push_back({line.substr(id + 4, at - id - 4), line.substr(text + 2)});
    }
    return records;
  }
  std::string Trace() const { return ReadText(_dir.path() / "trace.log"); }

 private:
  TempDir _dir;
  ScopedEnv _errorEnv;
  ScopedEnv _traceEnv;
  ScopedEnv _traceFileEnv;
};

KROVVSUrl FileUrl(const std::filesystem::path& path) {
  return KROVVSUrl::FromFilePath(path.string());
}
KROVVSUrl ZubUrl(const std::string& body) { return KROVVSUrl("zub", "", KROUnicodeString(body)); }

KROOmxArray<KROVVSUrl> Urls(std::initializer_list<KROVVSUrl> urls) {
  KROOmxArray<KROVVSUrl> array;
  for (const KROVVSUrl& url : urls) array.Append(url);
  return array;
}

// Vault targets for n sources, each with a body of its own.
KROOmxArray<KROVVSUrl> Targets(int n) {
  // Callers pass the number of their sources, so that both lists have the same length. For n = 2
  // the bodies begin with "(1)" and "(2)", which keeps them distinct.
  KROOmxArray<KROVVSUrl> targets;
  for (int k = 1; k <= n; ++k)
    targets.Append(ZubUrl("(" + std::to_string(k) + ")SDv1(pdf,'t',1,1,'k','m')"));
  return targets;
}

std::string Text(const KROVVSUrl& url) { return url.ToUnicodeString().str(); }

// Local source files with the given contents.
class SourceFiles {
 public:
  explicit SourceFiles(std::initializer_list<std::string> contents) {
    int k = 0;
    for (const std::string& content : contents) {
      // The number is raised before use, so the files are source1.bin, source2.bin and so on,
      // matching Path(k) and the array's own index from 1.
      const std::filesystem::path path = _dir.path() / ("source" + std::to_string(++k) + ".bin");
      // The temporary stream is closed at the end of the statement, so the content is on disk
      // before the URL is used.
      std::ofstream(path, std::ios::binary) << content;
      _paths.push_back(path);
      _urls.Append(FileUrl(path));
    }
  }
  const std::filesystem::path& Path(int k) const { return _paths[k - 1]; }
  const KROOmxArray<KROVVSUrl>& SourceUrls() const { return _urls; }
  KROVVSURLInputStreamSource MakeSource() const {
    // The digest list is left empty, since the tests that use this helper do not ask for
    // checksums.
    return KROVVSURLInputStreamSource(_urls, Targets(_urls.Size()), {});
  }

 private:
  TempDir _dir;
  std::vector<std::filesystem::path> _paths;
  KROOmxArray<KROVVSUrl> _urls;
};

// What a handed-out stream holds, read through its lock bytes as the client would.
std::string Content(KROILockBytes2* stream) {
  std::string content;
  if (FAILED(stream->Open(KRO_STGM_READ, 0, 0, nullptr))) return "<cannot open>";
  char buffer[64];
  ULONG read = 0;
  // The offset moves on by what was really read, so contents longer than the 64-byte buffer are
  // joined piece by piece. The loop ends on a failed read as well as on one that gives nothing,
  // whichever way the end is reported.
  for (std::uint64_t offset = 0;
       SUCCEEDED(stream->ReadAt(offset, buffer, sizeof buffer, &read)) && read > 0; offset += read)
    content.append(buffer, read);
  stream->Close(0);
  return content;
}

// ---------------------------------------------------------------------------------------
// Iteration

TEST(KROVVSURLInputStreamSourceIteration, HandsOutEachSourceOnceThenRefuses) {
  SourceFiles files{"first", "", "the third one"};
  KROVVSURLInputStreamSource source = files.MakeSource();
  LogCapture log;
  EXPECT_EQ(3, source.getStreamCount());
  EXPECT_TRUE(source.hasNextStream());

  const std::vector<std::string> expected = {"first", "", "the third one"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    KROILockBytes2* stream = nullptr;
    ASSERT_HR(S_OK, source.getNextStream(stream));
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(expected[k], Content(stream));
    // A start value that no stream can have, so that the size 0 of the empty second source is
    // known to have been written.
    std::int64_t size = -1;
    // The size is that of the stream handed out last, not of the next one.
    EXPECT_HR(S_OK, source.getStreamSize(size));
    EXPECT_EQ(static_cast<std::int64_t>(expected[k].size()), size);
    // True after the first and second stream, false after the third: the answer must already be
    // right before another stream is asked for.
    EXPECT_EQ(k < 2, source.hasNextStream());
    stream->Release();
  }

  KROILockBytes2* previous = nullptr;
  ASSERT_HR(S_OK, KROCreateFileILockBytes2(files.Path(1).string(), &previous, 0));
  // Starts from a live pointer to show that a refused call sets it to null. The call must not
  // release the old object, because the test still holds that reference and gives it back itself.
  KROILockBytes2* stream = previous;
  EXPECT_HR(E_FAIL, source.getNextStream(stream));
  EXPECT_EQ(nullptr, stream);
  previous->Release();
  EXPECT_THAT(log.Records(),
              testing::ElementsAre(Record{"VVSISS02", "getNextStream: No more Url iteration"}));
  std::string trace;
  for (int k = 0; k < 3; ++k)
    trace += "KROVVSURLInputStreamSource::getNextStream {\ngetNextStream } \n";
  // The refused fourth call writes the opening line only, so the expected trace ends with an
  // unclosed brace.
  trace += "KROVVSURLInputStreamSource::getNextStream {\n";
  if ((KROPLMxTracing::env() & 0x8) == 0) {  // no lines of the opened URLs
    EXPECT_EQ(trace, log.Trace());
  }
}

// Before the first getNextStream the position is 0, while sources count from 1. The request is
// therefore refused, the position is named in the log and the size is set to 0.
TEST(KROVVSURLInputStreamSourceIteration, StreamSizeBeforeTheFirstStreamIsOutOfRange) {
  SourceFiles files{"abc"};
  KROVVSURLInputStreamSource source = files.MakeSource();
  LogCapture log;
  std::int64_t size = 99;
  EXPECT_HR(E_FAIL, source.getStreamSize(size));
  EXPECT_EQ(0, size);
  EXPECT_THAT(log.Records(), testing::ElementsAre(
                                 Record{"VVSISS01", "_getStreamSize: Url index out of range: 0"}));
}

// An unserved URL must not block the list: the position moves on although the connection failed,
// so the second call delivers the second source. Otherwise a caller that goes on after an error
// would meet the same URL again and again.
TEST(KROVVSURLInputStreamSourceIteration, FailedConnectionStillAdvances) {
  SourceFiles files{"second"};
  // A scheme no soft component serves.
  const KROVVSUrl unserved("ftp", "", "(AB)SDv1(pdf,'x',1,1,'k','m')");
  // The only file in the helper serves as the second source here, hence the index 1.
  KROVVSURLInputStreamSource source(Urls({unserved, files.SourceUrls()[1]}), Targets(2), {});
  LogCapture log;
  KROILockBytes2* stream = nullptr;
  EXPECT_HR(E_NOTIMPL, source.getNextStream(stream));
  EXPECT_EQ(nullptr, stream);
  EXPECT_THAT(log.Records(),
              testing::ElementsAre(Record{
                  "VVSISS02", "getNextStream: Open connection failed for Url " + Text(unserved)}));
  ASSERT_HR(S_OK, source.getNextStream(stream));
  EXPECT_EQ("second", Content(stream));
  stream->Release();
  EXPECT_FALSE(source.hasNextStream());
}

TEST(KROVVSURLInputStreamSourceIteration, ResetStartsAgainFromTheFirstSource) {
  SourceFiles files{"one", "two"};
  KROVVSURLInputStreamSource source = files.MakeSource();
  KROILockBytes2* stream = nullptr;
  for (int k = 0; k < 2; ++k) {
    ASSERT_HR(S_OK, source.getNextStream(stream));
    stream->Release();
  }
  EXPECT_FALSE(source.hasNextStream());
  // Both sources are used up at this point, so the "one" read below can only come from a position
  // set back to the start.
  EXPECT_HR(S_OK, source.reset());
  EXPECT_TRUE(source.hasNextStream());
  ASSERT_HR(S_OK, source.getNextStream(stream));
  EXPECT_EQ("one", Content(stream));
  stream->Release();
}

// An empty list is a valid source with a total of 0 bytes and S_OK; only asking for a stream is an
// error.
TEST(KROVVSURLInputStreamSourceIteration, EmptyListHasNothing) {
  KROVVSURLInputStreamSource source({}, {}, {});
  LogCapture log;
  EXPECT_EQ(0, source.getStreamCount());
  EXPECT_FALSE(source.hasNextStream());
  std::int64_t count = -1;
  EXPECT_HR(S_OK, source.getISSBytesCount(count));
  EXPECT_EQ(0, count);
  KROILockBytes2* stream = nullptr;
  EXPECT_HR(E_FAIL, source.getNextStream(stream));
  EXPECT_THAT(log.Records(),
              testing::ElementsAre(Record{"VVSISS02", "getNextStream: No more Url iteration"}));
}

// ---------------------------------------------------------------------------------------
// Total byte count

TEST(KROVVSURLInputStreamSourceBytes, SumsAllSourcesOnceAndMeasuresAgainAfterReset) {
  SourceFiles files{"12345", "", std::string(100000, 'x')};
  KROVVSURLInputStreamSource source = files.MakeSource();
  std::int64_t count = 0;
  ASSERT_HR(S_OK, source.getISSBytesCount(count));
  // 5 + 0 + 100000 bytes; the empty file in the middle counts as 0 and does not end the sum.
  EXPECT_EQ(100005, count);

  // The second request is served from the cache: the sources are not opened again.
  std::filesystem::remove(files.Path(1));
  count = 0;
  EXPECT_HR(S_OK, source.getISSBytesCount(count));
  EXPECT_EQ(100005, count);

  LogCapture log;
  EXPECT_HR(S_OK, source.reset());
  // The reset dropped the cached total, so the removed first file is noticed only now. The count
  // falls back to 0, and the failure is logged twice, first by the measuring step with the URL and
  // then by the total.
  EXPECT_HR(STG_E_FILENOTFOUND, source.getISSBytesCount(count));
  EXPECT_EQ(0, count);
  EXPECT_THAT(log.Records(), testing::ElementsAre(
                                 Record{"VVSISS01", "_getStreamSize: Cannot open stream for Url " +
                                                        Text(files.SourceUrls()[1])},
                                 Record{"VVSISS04", "getISSBytesCount: _getStreamSize failed"}));
}

struct BadSecondSource {
  const char* name;
  // A flag is needed because the path of such a file lies in a directory that exists only once the
  // test runs, too late for the table. The url field is then ignored.
  bool missingFile;  // the source is a file URL on a file that does not exist
  KROVVSUrl url;     // the source otherwise
  HRESULT result;
  const char* message;  // followed by the URL's text
};

void PrintTo(const BadSecondSource& c, std::ostream* os) { *os << c.name; }

class KROVVSURLInputStreamSourceBadSource : public testing::TestWithParam<BadSecondSource> {};

TEST_P(KROVVSURLInputStreamSourceBadSource, FailsTheCountWithoutCachingIt) {
  const BadSecondSource& c = GetParam();
  SourceFiles files{"abc", "placeholder"};
  // The file was created first and then removed, so the helper still supplies a well-formed URL
  // for a path that is known to be missing.
  std::filesystem::remove(files.Path(2));
  const KROVVSUrl bad = c.missingFile ? files.SourceUrls()[2] : c.url;
  // The bad source stands between two good ones, so the total has already begun when the failure
  // comes. The result has to be 0 and not the 3 bytes of "abc".
  KROVVSURLInputStreamSource source(Urls({files.SourceUrls()[1], bad, files.SourceUrls()[1]}),
                                    Targets(3), {});
  LogCapture log;
  std::int64_t count = 7;
  EXPECT_HR(c.result, source.getISSBytesCount(count));
  EXPECT_EQ(0, count);
  EXPECT_THAT(log.Records(),
              testing::ElementsAre(Record{"VVSISS01", c.message + Text(bad)},
                                   Record{"VVSISS04", "getISSBytesCount: _getStreamSize failed"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KROVVSURLInputStreamSourceBadSource,
    testing::Values(BadSecondSource{"MissingFile", true, KROVVSUrl(), STG_E_FILENOTFOUND,
                                    "_getStreamSize: Cannot open stream for Url "},
                    BadSecondSource{"UnservedScheme", false,
                                    KROVVSUrl("ftp", "", "(AB)SDv1(pdf,'x',1,1,'k','m')"),
                                    E_NOTIMPL, "_getStreamSize: Open connection failed for Url "},
                    BadSecondSource{"EmptyUrl", false, KROVVSUrl(), E_INVALIDARG,
                                    "_getStreamSize: Open connection failed for Url "},
                    BadSecondSource{"FileUrlWithoutPath", false, KROVVSUrl("file", "", ""),
                                    E_INVALIDARG,
                                    "_getStreamSize: Open connection failed for Url "}),
    [](const testing::TestParamInfo<BadSecondSource>& row) { return row.param.name; });

// A failure must not be remembered like a total is: once the missing file is back, the next
// request measures again without a reset.
TEST(KROVVSURLInputStreamSourceBytes, FailedCountIsNotCached) {
  SourceFiles files{"abc", "defg"};
  std::filesystem::remove(files.Path(2));
  KROVVSURLInputStreamSource source = files.MakeSource();
  {
    LogCapture log;  // keeps the expected records out of the test output
    std::int64_t count = 0;
    EXPECT_HR(STG_E_FILENOTFOUND, source.getISSBytesCount(count));
  }
  std::ofstream(files.Path(2), std::ios::binary) << "de";
  std::int64_t count = 0;
  EXPECT_HR(S_OK, source.getISSBytesCount(count));
  // 3 bytes of "abc" plus 2 of the new "de". The old content "defg" would have given 7.
  EXPECT_EQ(5, count);
}

// ---------------------------------------------------------------------------------------
// Names, correlation identifiers and checksums

TEST(KROVVSURLInputStreamSourceNames, NameIsTheMarshalledTarget) {
  KROOmxArray<KROVVSUrl> targets = Targets(2);
  // The sources are unset URLs that could not be opened, which shows that a name is made from the
  // target alone.
  KROVVSURLInputStreamSource source(Urls({KROVVSUrl(), KROVVSUrl()}), targets, {});
  KROUnicodeString expected;
  ASSERT_HR(S_OK, GetMarshalledZUBUrl(targets[2], expected));
  KROUnicodeString name("previous");
  // The index counts from 0 while the array counts from 1, so index 1 belongs to targets[2].
  EXPECT_HR(S_OK, source.getStreamName(1, name));
  EXPECT_EQ(expected, name);
}

struct NameRangeCase {
  int index;
  const char* position;
};

class KROVVSURLInputStreamSourceNameRange : public testing::TestWithParam<NameRangeCase> {};

TEST_P(KROVVSURLInputStreamSourceNameRange, OutOfRangeIndexIsLoggedWithItsPosition) {
  KROVVSURLInputStreamSource source(Urls({KROVVSUrl(), KROVVSUrl()}), Targets(2), {});
  LogCapture log;
  KROUnicodeString name("previous");
  EXPECT_HR(E_FAIL, source.getStreamName(GetParam().index, name));
  // An error empties the name, so a caller cannot mistake its earlier value for the result.
  EXPECT_EQ("", name.str());
  EXPECT_THAT(log.Records(),
              testing::ElementsAre(Record{
                  "VVSISS03",
                  std::string("getStreamName: Url index out of range: ") + GetParam().position}));
}

// The log gives the position counted from 1, so index -1 is reported as 0, and index 2, the first
// one past two targets, as 3. INT_MAX gives 2147483648, which no longer fits an int: the addition
// has to be done in a wider type.
INSTANTIATE_TEST_SUITE_P(Rows, KROVVSURLInputStreamSourceNameRange,
                         testing::Values(NameRangeCase{-1, "0"}, NameRangeCase{2, "3"},
                                         NameRangeCase{INT_MAX, "2147483648"}));

TEST(KROVVSURLInputStreamSourceNames, FailedMarshallingIsLogged) {
  KROVVSURLInputStreamSource source(Urls({KROVVSUrl()}), Urls({KROVVSUrl("zub", "", "")}), {});
  LogCapture log;
  KROUnicodeString name("previous");
  EXPECT_HR(E_INVALIDARG, source.getStreamName(0, name));
  // GetMarshalledZUBUrl leaves its output alone on failure, so the empty name is the work of
  // getStreamName.
  EXPECT_EQ("", name.str());
  EXPECT_THAT(log.Records(),
              testing::ElementsAre(Record{"VVSISS03", "getStreamName: GetZUBStreamName failed"}));
}

// One target for each outcome: a full descriptor, another tag, and a text without any parenthesis.
// Unlike getStreamName, this call leaves the caller's string untouched on errors and writes no
// error record, not even for the indexes -1 and 3.
TEST(KROVVSURLInputStreamSourceNames, CorrelationIdentifierOfEachTarget) {
  KROVVSURLInputStreamSource source(
      Urls({KROVVSUrl(), KROVVSUrl(), KROVVSUrl()}),
      Urls({ZubUrl(kSdv1Body), ZubUrl("(AB)SDv2(pdf)"), ZubUrl("no marks")}), {});
  LogCapture log;
  KROUnicodeString id;
  EXPECT_HR(S_OK, source.getStreamCorelationID(0, id));
  EXPECT_EQ(kSdv1Id, id.str());

  KROUnicodeString unchanged("unchanged");
  EXPECT_HR(S_FALSE, source.getStreamCorelationID(1, unchanged));  // no "SDv1" descriptor
  EXPECT_EQ("unchanged", unchanged.str());

  {
    kro_test::StdoutCapture out;  // the URL parser's message
    EXPECT_HR(E_INVALIDARG, source.getStreamCorelationID(2, unchanged));
  }
  for (int index : {-1, 3}) {
    EXPECT_HR(E_FAIL, source.getStreamCorelationID(index, unchanged));
    EXPECT_EQ("unchanged", unchanged.str());
  }
  EXPECT_TRUE(log.Records().empty());
  // A line is traced for S_OK and for S_FALSE, the latter with whatever the caller's string held.
  // The three failing calls trace nothing.
  EXPECT_EQ(std::string("ZUB getStreamCorelationID is ") + kSdv1Id +
                "\nZUB getStreamCorelationID is unchanged\n",
            log.Trace());
}

KROMD5 Digest(std::array<std::uint8_t, 16> bytes) { return KROMD5(bytes); }

struct ChecksumCase {
  const char* name;
  // May be shorter than the list of sources, or empty; an index without a digest is then an
  // unknown checksum and not an error.
  std::vector<KROMD5> digests;
  int index;
  HRESULT result;
  const char* checksum;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

class KROVVSURLInputStreamSourceChecksum : public testing::TestWithParam<ChecksumCase> {};

// An unknown digest gives S_FALSE and clears the caller's string, so "previous" must be gone. The
// trace line is written in either case, with nothing after "is " when there is no checksum.
TEST_P(KROVVSURLInputStreamSourceChecksum, GivesTheKnownDigestOnly) {
  const ChecksumCase& c = GetParam();
  KROOmxArray<KROMD5> digests;
  for (const KROMD5& d : c.digests) digests.Append(d);
  KROVVSURLInputStreamSource source(Urls({KROVVSUrl(), KROVVSUrl()}), Targets(2), digests);
  LogCapture log;
  KROUnicodeString checksum("previous");
  EXPECT_HR(c.result, source.getStreamChecksum(c.index, checksum));
  EXPECT_EQ(c.checksum, checksum.str());
  EXPECT_EQ(std::string("ZUB getStreamChecksum is ") + c.checksum + "\n", log.Trace());
  EXPECT_TRUE(log.Records().empty());
}

// Begins with 0x0F, so the text must start with "0f"; printing the byte without padding would drop
// the zero and shorten the checksum.
const KROMD5 kLeadingZeroNibble = Digest({0x0F, 0xA1, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,
                                          0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x89});
// A first byte of zero must not make the digest count as unset; the whole value decides.
const KROMD5 kLeadingZeroByte =
    Digest({0x00, 0xAB, 0xCD, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

// Index 0 with the default digest gives S_FALSE although the entry exists, while index 1 of the
// same list gives its checksum, so each entry is judged by itself. A negative index and one past
// the list end the same way, without an error code.
INSTANTIATE_TEST_SUITE_P(
    Rows, KROVVSURLInputStreamSourceChecksum,
    testing::Values(
        ChecksumCase{"EmptyDigestListFirst", {}, 0, S_FALSE, ""},
        ChecksumCase{"EmptyDigestListSecond", {}, 1, S_FALSE, ""},
        ChecksumCase{"DefaultDigest", {KROMD5::DEFAULT_KROMD5, kLeadingZeroNibble}, 0, S_FALSE, ""},
        ChecksumCase{"KnownDigest",
                     {KROMD5::DEFAULT_KROMD5, kLeadingZeroNibble},
                     1,
                     S_OK,
                     "{MD5}0fa100123456789abcdef00123456789"},
        ChecksumCase{"DigestBeginningWithZeroByte",
                     {kLeadingZeroByte},
                     0,
                     S_OK,
                     "{MD5}00abcdef000000000000000000000001"},
        ChecksumCase{"NegativeIndex", {kLeadingZeroNibble}, -1, S_FALSE, ""},
        ChecksumCase{"IndexPastTheDigests", {kLeadingZeroNibble}, 1, S_FALSE, ""}),
    [](const testing::TestParamInfo<ChecksumCase>& row) { return row.param.name; });

TEST(KROVVSURLInputStreamSourceChecksumExample, ThirtySevenCharactersLowerCase) {
  KROOmxArray<KROMD5> digests;
  digests.Append(kLeadingZeroNibble);
  KROVVSURLInputStreamSource source(Urls({KROVVSUrl()}), Targets(1), digests);
  KROUnicodeString checksum;
  ASSERT_HR(S_OK, source.getStreamChecksum(0, checksum));
  // 5 characters of "{MD5}" and two hex digits for each of the 16 bytes make 37.
  EXPECT_EQ(37, checksum.GetLengthInChar());
  EXPECT_EQ(0, checksum.SearchSubString("{MD5}0fa100"));
}

// ---------------------------------------------------------------------------------------
// Share-deny mode (this program never sets the override before the first call)

struct ShareDenyCase {
  const char* name;
  // The sources, built from two readable files and a missing one.
  std::vector<KROVVSUrl> (*sources)(const std::vector<KROVVSUrl>& files);
  bool keep;
};

void PrintTo(const ShareDenyCase& c, std::ostream* os) { *os << c.name; }

class KROVVSURLInputStreamSourceShareDeny : public testing::TestWithParam<ShareDenyCase> {};

TEST_P(KROVVSURLInputStreamSourceShareDeny, DropsItOnlyForReadableLocalFiles) {
  // A value inherited from the surrounding environment could decide the answer in place of the
  // sources.
  ScopedEnv unset("KROVVSURL_KEEP_INPUT_SHARE_DENY", std::nullopt);
  SourceFiles files{"a", "b", "missing"};
  std::filesystem::remove(files.Path(3));
  // Copied into a vector, so the rows count from 0: f[0] and f[1] are readable, and f[2] is the
  // removed file.
  std::vector<KROVVSUrl> all;
  for (const KROVVSUrl& url : files.SourceUrls()) all.push_back(url);
  KROOmxArray<KROVVSUrl> sources;
  for (const KROVVSUrl& url : GetParam().sources(all)) sources.Append(url);
  KROVVSURLInputStreamSource source(sources, Targets(sources.Size()), {});
  EXPECT_EQ(GetParam().keep, source.keepShareDeny());
}

// The mode is dropped only when the list has entries and each of them is a local file that can be
// read. EmptyList keeps it, although no entry speaks against dropping it.
INSTANTIATE_TEST_SUITE_P(
    Rows, KROVVSURLInputStreamSourceShareDeny,
    testing::Values(
        ShareDenyCase{"EmptyList",
                      [](const std::vector<KROVVSUrl>&) { return std::vector<KROVVSUrl>{}; }, true},
        ShareDenyCase{"ReadableFiles",
                      [](const std::vector<KROVVSUrl>& f) {
                        return std::vector{f[0], f[1]};
                      },
                      false},
        ShareDenyCase{"VaultUrl",
                      [](const std::vector<KROVVSUrl>& f) {
                        // The vault URL stands between two readable files, so looking at only the
                        // first or the last source would give the wrong answer.
                        return std::vector{f[0], ZubUrl("(AB)"), f[1]};
                      },
                      true},
        ShareDenyCase{"UnsetUrl",
                      [](const std::vector<KROVVSUrl>& f) {
                        return std::vector{f[0], KROVVSUrl()};
                      },
                      true},
        ShareDenyCase{"FileUrlWithoutPath",
                      [](const std::vector<KROVVSUrl>& f) {
                        // Has the file scheme but no path: the scheme alone is not enough to count
                        // as a local file.
                        return std::vector{KROVVSUrl("file", "", ""), f[0]};
                      },
                      true},
        ShareDenyCase{"MissingFile",
                      [](const std::vector<KROVVSUrl>& f) {
                        return std::vector{f[0], f[2]};
                      },
                      true}),
    [](const testing::TestParamInfo<ShareDenyCase>& row) { return row.param.name; });

TEST(KROVVSURLInputStreamSourceShareDenyAccess, UnreadableFileKeepsIt) {
  // The superuser can read the file whatever its mode says, so the mode would be dropped and the
  // check below would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  ScopedEnv unset("KROVVSURL_KEEP_INPUT_SHARE_DENY", std::nullopt);
  SourceFiles files{"a", "b"};
  ::chmod(files.Path(2).c_str(), 0200);  // writable, not readable
  // The second file exists but cannot be read, so testing for existence alone would not be enough
  // to keep the mode.
  EXPECT_TRUE(files.MakeSource().keepShareDeny());
}

}  // namespace
