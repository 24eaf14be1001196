#include "KROPLMxVVSArchiveExtraction.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KROArchiveRecordSupport.h"
#include "KROILockBytes2.h"
#include "KROOmxArray.h"
#include "KROPLMxVVSUtility.h"
#include "KROResultText.h"
#include "KROTestSupport.h"
#include "KROVVSURLOutputStreamSource.h"
#include "KROVVSUrl.h"

namespace {

using kro_test::TempDir;
namespace fs = std::filesystem;
using X = KROPLMxVVSArchiveExtraction;

// Content of the given size that differs at every position of a chunk boundary.
std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
  return data;
}

struct Entry {
  std::string name;
  std::string content;
  // The comment, as the client writes it: the store's record of the content.
  std::string comment = kro_test::RecordOf(content);
};

// Writes a zip archive with the entries, stored (not compressed) when asked, so that a
// test can damage an entry's bytes at a known place.
void WriteZip(const fs::path& path, const std::vector<Entry>& entries, bool stored = false) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    if (!e.comment.empty()) {
      ASSERT_TRUE(kro_test::SetComment(archive, index, e.comment));
    }
    if (stored) {
      ASSERT_EQ(0, zip_set_file_compression(archive, index, ZIP_CM_STORE, 0));
    }
  }
  ASSERT_EQ(0, zip_close(archive));
}

// An archive with no entries: only the end-of-central-directory record (libzip writes no
// file for an empty archive).
void WriteEmptyZip(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const char record[22] = {'P', 'K', 5, 6};
  out.write(record, sizeof record);
}

// A destination that records what the extraction does to it, and can be told to fail.
class RecordingDestination final : public KROILockBytes2 {
 public:
  struct Write {
    std::uint64_t offset;
    ULONG count;
    friend bool operator==(const Write&, const Write&) = default;
  };

  HRESULT openResult = S_OK;
  HRESULT writeResult = S_OK;
  bool shortWrite = false;
  HRESULT closeResult = S_OK;
  HRESULT flushResult = S_OK;

  std::vector<std::string> calls;
  std::vector<Write> writes;
  std::string content;
  std::uint32_t openMode = 0;
  std::uint32_t openArg2 = 0;
  std::int64_t openArg3 = -1;
  bool openArg4Null = false;

  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++_refs; }
  ULONG Release() override { return --_refs; }  // owned by the test
  int Refs() const { return _refs; }

  HRESULT ReadAt(std::uint64_t, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override {
    calls.push_back("WriteAt");
    writes.push_back({offset, count});
    if (FAILED(writeResult)) return writeResult;
    const ULONG n = shortWrite ? count / 2 : count;
    if (content.size() < offset + n) content.resize(offset + n);
    std::memcpy(content.data() + offset, buffer, n);
    *written = n;
    return S_OK;
  }
  HRESULT Flush() override {
    calls.push_back("Flush");
    return flushResult;
  }
  HRESULT SetSize(std::uint64_t) override { return E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(KROSTATSTG*, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
               std::int64_t* arg4) override {
    calls.push_back("Open");
    openMode = mode;
    openArg2 = arg2;
    openArg3 = arg3;
    openArg4Null = arg4 == nullptr;
    return openResult;
  }
  HRESULT Close(int) override {
    calls.push_back("Close");
    return closeResult;
  }
  HRESULT Refresh() override {
    calls.push_back("Refresh");
    return S_OK;
  }

 private:
  int _refs = 0;
};

// The variant of the tests: destinations by entry name, everything it is told recorded.
class TestVariant final : public KROPLMxVVSArchiveExtractionVariant {
 public:
  explicit TestVariant(bool sysPath = false) : _sysPath(sysPath) {}

  RecordingDestination& Add(const std::string& name) {
    auto& slot = _destinations[name];
    slot = std::make_unique<RecordingDestination>();
    return *slot;
  }
  RecordingDestination& At(const std::string& name) { return *_destinations.at(name); }

  HRESULT destinationResult = S_OK;
  std::vector<std::string> asked;
  std::vector<std::string> failures;
  int entriesDone = 0;
  int bufferCalls = 0;

  HRESULT Destination(KROILockBytes2*& out, const KROUnicodeString& entryName) override {
    asked.push_back(entryName.str());
    out = nullptr;
    if (destinationResult != S_OK) return destinationResult;
    auto found = _destinations.find(entryName.str());
    if (found == _destinations.end()) return S_FALSE;
    out = found->second.get();
    out->AddRef();
    return S_OK;
  }
  char* Buffer() override {
    ++bufferCalls;
    if (!_buffer) _buffer = std::make_unique<char[]>(X::BufferSize);
    return _buffer.get();
  }
  void Failure(const char* text) override { failures.emplace_back(text); }
  void EntryDone() override { ++entriesDone; }
  bool OpenWithSysPath() override { return _sysPath; }

  // Every destination handed out was given back.
  void ExpectAllReleased() const {
    for (const auto& [name, d] : _destinations) EXPECT_EQ(0, d->Refs()) << name;
  }

 private:
  bool _sysPath;
  std::map<std::string, std::unique_ptr<RecordingDestination>> _destinations;
  std::unique_ptr<char[]> _buffer;
};

class ArchiveExtractionOpenWith : public testing::TestWithParam<bool> {};

// Entries in listing order, of sizes 0, small, exactly one buffer and more than two
// buffers: each lands whole, in chunks at increasing offsets, and the archive goes away.
TEST_P(ArchiveExtractionOpenWith, CopiesEveryEntryInChunksAndDeletesTheArchive) {
  TempDir dir;
  const fs::path zip = dir.path() / "bundle.zip";
  const std::string big = Pattern(2 * X::BufferSize + 12345);
  const std::string exact = Pattern(X::BufferSize);
  WriteZip(zip, {{"empty_0", ""}, {"small_1", "hello"}, {"exact_2", exact}, {"big_3", big}});

  TestVariant variant(GetParam());
  for (const char* name : {"empty_0", "small_1", "exact_2", "big_3"}) variant.Add(name);

  ASSERT_HR(S_OK, X::Run(variant, KROUnicodeString(zip.string())));

  EXPECT_THAT(variant.asked, testing::ElementsAre("empty_0", "small_1", "exact_2", "big_3"));
  EXPECT_TRUE(variant.failures.empty());
  EXPECT_EQ(4, variant.entriesDone);
  EXPECT_EQ(4, variant.bufferCalls);
  EXPECT_FALSE(fs::exists(zip));
  variant.ExpectAllReleased();

  // An empty entry is opened, flushed and closed with nothing written.
  RecordingDestination& empty = variant.At("empty_0");
  EXPECT_THAT(empty.calls, testing::ElementsAre("Open", "Flush", "Refresh", "Close"));
  EXPECT_EQ(0x8001u | KRO_STGM_CREATE, empty.openMode);
  EXPECT_EQ(2u, empty.openArg2);
  EXPECT_EQ(0, empty.openArg3);
  EXPECT_TRUE(empty.openArg4Null);

  EXPECT_EQ("hello", variant.At("small_1").content);
  EXPECT_EQ(exact, variant.At("exact_2").content);

  RecordingDestination& large = variant.At("big_3");
  EXPECT_EQ(big, large.content);
  using W = RecordingDestination::Write;
  const ULONG full = static_cast<ULONG>(X::BufferSize);
  EXPECT_THAT(large.writes, testing::ElementsAre(W{0, full}, W{X::BufferSize, full},
                                                 W{2 * X::BufferSize, 12345}));
  EXPECT_EQ("Close", large.calls.back());
}

INSTANTIATE_TEST_SUITE_P(PathTextAndSysPath, ArchiveExtractionOpenWith, testing::Bool());

TEST(ArchiveExtraction, AnEmptyArchiveIsClosedAndDeleted) {
  TempDir dir;
  const fs::path zip = dir.path() / "empty.zip";
  WriteEmptyZip(zip);
  TestVariant variant;

  EXPECT_HR(S_OK, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_TRUE(variant.asked.empty());
  EXPECT_TRUE(variant.failures.empty());
  EXPECT_EQ(0, variant.bufferCalls);
  EXPECT_FALSE(fs::exists(zip));
}

TEST(ArchiveExtraction, AMissingArchiveFailsToOpen) {
  TempDir dir;
  TestVariant variant;
  EXPECT_HR(STG_E_FILENOTFOUND,
            X::Run(variant, KROUnicodeString((dir.path() / "none.zip").string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(X::OpenArchiveFailed));
}

TEST(ArchiveExtraction, AFileThatIsNoArchiveFailsToOpenAndIsDeleted) {
  TempDir dir;
  const fs::path zip = dir.path() / "garbage.zip";
  std::ofstream(zip) << "this is not a zip archive";
  TestVariant variant(true);
  EXPECT_HR(E_FAIL, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(X::OpenArchiveFailed));
  EXPECT_FALSE(fs::exists(zip));
}

// How a destination misbehaves, which message that gives and which code comes back.
struct DestinationFault {
  const char* label;
  void (*arrange)(TestVariant&, RecordingDestination&);
  const char* message;
  HRESULT code;
  // Close is called only on a destination that received its whole entry.
  bool closed;
};

class ArchiveExtractionFault : public testing::TestWithParam<DestinationFault> {};

// The first entry is copied, the second fails: the extraction stops there with its
// message and code, the first entry stays copied, the third is never asked for, a
// destination that failed is released without Close (a vault URL's lock bytes would
// upload its partial bytes), every destination is released and the archive is deleted.
TEST_P(ArchiveExtractionFault, StopsAtTheFailingEntryAndDeletesTheArchive) {
  TempDir dir;
  const fs::path zip = dir.path() / "bundle.zip";
  WriteZip(zip, {{"a", "first"}, {"b", Pattern(3000)}, {"c", "third"}});
  TestVariant variant;
  variant.Add("a");
  RecordingDestination& failing = variant.Add("b");
  variant.Add("c");
  GetParam().arrange(variant, failing);

  EXPECT_HR(GetParam().code, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(GetParam().message));
  EXPECT_EQ("first", variant.At("a").content);
  EXPECT_EQ(1, variant.entriesDone);
  EXPECT_THAT(variant.asked, testing::Not(testing::Contains("c")));
  EXPECT_EQ(GetParam().closed, testing::Value(failing.calls, testing::Contains("Close")));
  EXPECT_FALSE(fs::exists(zip));
  variant.ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ArchiveExtractionFault,
    testing::Values(
        DestinationFault{
            "OpenFails",
            [](TestVariant&, RecordingDestination& d) { d.openResult = STG_E_ACCESSDENIED; },
            X::OpenDestinationFailed, STG_E_ACCESSDENIED, false},
        DestinationFault{
            "WriteFails",
            [](TestVariant&, RecordingDestination& d) { d.writeResult = STG_E_MEDIUMFULL; },
            X::CopyFailed, STG_E_MEDIUMFULL, false},
        DestinationFault{"ShortWrite",
                         [](TestVariant&, RecordingDestination& d) { d.shortWrite = true; },
                         X::CopyFailed, E_FAIL, false},
        DestinationFault{
            "FlushFails",
            [](TestVariant&, RecordingDestination& d) { d.flushResult = STG_E_MEDIUMFULL; },
            X::CopyFailed, STG_E_MEDIUMFULL, false},
        DestinationFault{
            "CloseFails",
            [](TestVariant&, RecordingDestination& d) { d.closeResult = STG_E_WRITEFAULT; },
            X::CloseDestinationFailed, STG_E_WRITEFAULT, true}),
    [](const testing::TestParamInfo<DestinationFault>& p) { return std::string(p.param.label); });

// A destination that cannot be closed (a vault URL's upload failing at Close) keeps its
// line, which names only the step, and gets an error record naming the entry and why:
// the user's message points to the error log.
TEST(ArchiveExtraction, AFailedCloseIsRecordedInTheErrorLog) {
  TempDir dir;
  kro_test::ScopedEnv errorLog("KRO_ERROR_LOG", (dir.path() / "errors.log").string());
  const fs::path zip = dir.path() / "bundle.zip";
  WriteZip(zip, {{"report.pdf", "bytes"}});
  TestVariant variant;
  variant.Add("report.pdf").closeResult = STG_E_MEDIUMFULL;

  EXPECT_HR(STG_E_MEDIUMFULL, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(X::CloseDestinationFailed));
  const std::string log = kro_test::ReadFile(dir.path() / "errors.log");
  EXPECT_THAT(log, testing::HasSubstr(" id=VVSUNZIP "));
  EXPECT_THAT(log, testing::HasSubstr("cannot close the destination of zip archive entry "
                                      "'report.pdf': " +
                                      KRODescribeResult(STG_E_MEDIUMFULL).words + " (0x80030070)"));
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n'));
}

TEST(ArchiveExtraction, ASinkCodeOtherThanSOkStopsWithThatCode) {
  for (HRESULT code : {S_FALSE, static_cast<HRESULT>(2), E_ACCESSDENIED}) {
    TempDir dir;
    const fs::path zip = dir.path() / "bundle.zip";
    WriteZip(zip, {{"a", "first"}});
    TestVariant variant;
    variant.Add("a");
    variant.destinationResult = code;
    EXPECT_HR(code, X::Run(variant, KROUnicodeString(zip.string())));
    EXPECT_THAT(variant.failures, testing::ElementsAre(X::DestinationFailed));
    EXPECT_FALSE(fs::exists(zip));
  }
}

TEST(ArchiveExtraction, ADamagedEntryFailsTheReadAndIsNotClosed) {
  TempDir dir;
  const fs::path zip = dir.path() / "bundle.zip";
  const std::string data(5000, 'x');
  WriteZip(zip, {{"a", data}}, /*stored=*/true);
  // Damage the stored bytes: the entry's checksum no longer matches.
  {
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto at = bytes.find(std::string(100, 'x'));
    ASSERT_NE(std::string::npos, at);
    f.seekp(static_cast<std::streamoff>(at + 10));
    f.put('y');
  }
  TestVariant variant;
  RecordingDestination& d = variant.Add("a");

  EXPECT_HR(E_FAIL, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(X::ReadFailed));
  EXPECT_THAT(d.calls, testing::Not(testing::Contains("Close")));  // released only
  EXPECT_FALSE(fs::exists(zip));
  variant.ExpectAllReleased();
}

// An entry listed as empty is read too, so the reader checks its end: one whose CRC says it
// held bytes is damaged, and is not passed off as a complete empty stream.
TEST(ArchiveExtraction, ADamagedEmptyEntryFailsTheReadAndIsNotClosed) {
  TempDir dir;
  const fs::path zip = dir.path() / "bundle.zip";
  WriteZip(zip, {{"empty", ""}}, /*stored=*/true);
  {
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The CRC of the local header (offset 14) and of the central directory (offset 16).
    for (const auto& [mark, offset] :
         {std::pair{std::string("PK\3\4", 4), 14}, {std::string("PK\1\2", 4), 16}}) {
      const auto at = bytes.find(mark);
      ASSERT_NE(std::string::npos, at);
      f.seekp(static_cast<std::streamoff>(at + offset));
      f.write("\x01\x02\x03\x04", 4);
    }
  }
  TestVariant variant;
  RecordingDestination& d = variant.Add("empty");

  EXPECT_HR(E_FAIL, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(X::ReadFailed));
  EXPECT_THAT(d.calls, testing::Not(testing::Contains("Close")));
  EXPECT_FALSE(fs::exists(zip));
  variant.ExpectAllReleased();
}

// The archive is checked against the store's record each entry carries, not against its
// own listing: an entry listed longer than recorded is refused before a byte is written,
// one whose bytes have another MD5 is not closed, one without a record is refused; a
// record without MD5 (checksum control off) checks the size only.
struct RecordCase {
  const char* label;
  std::string content;
  std::string comment;
  HRESULT code;
  bool written;  // whether the destination was asked for and received bytes
};

class ArchiveExtractionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(ArchiveExtractionRecord, EntriesAreCheckedAgainstTheStoresRecord) {
  const RecordCase& c = GetParam();
  TempDir dir;
  const fs::path zip = dir.path() / "bundle.zip";
  WriteZip(zip, {{"ok", "fine"}, {"entry", c.content, c.comment}});
  TestVariant variant;
  variant.Add("ok");
  RecordingDestination& d = variant.Add("entry");
  EXPECT_HR(c.code, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_EQ("fine", variant.At("ok").content);
  EXPECT_EQ(c.written, testing::Value(variant.asked, testing::Contains("entry")));
  EXPECT_EQ(c.written, !d.content.empty());
  if (FAILED(c.code)) {
    EXPECT_THAT(variant.failures, testing::ElementsAre(X::RecordMismatch));
    EXPECT_THAT(d.calls, testing::Not(testing::Contains("Close")));
  } else {
    EXPECT_EQ(c.content, d.content);
  }
  EXPECT_FALSE(fs::exists(zip));
  variant.ExpectAllReleased();
}

const std::string kBig = Pattern(3 * X::BufferSize);
const std::string kAltered = [] {
  std::string altered = kBig;
  altered[X::BufferSize + 1] ^= 0x21;
  return altered;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveExtractionRecord,
    testing::Values(
        RecordCase{"ListedPastTheRecordedSize", kBig, kro_test::RecordOf("ten bytes!"),
                   KRO_E_ZUB_SIZE_MISMATCH, false},
        RecordCase{"OtherMd5ThanRecorded", kAltered, kro_test::RecordOf(kBig),
                   KRO_E_ZUB_CHECKSUM_MISMATCH, true},
        RecordCase{"NoRecord", kBig, "", E_FAIL, false},
        RecordCase{"NotARecord", kBig, "size=" + std::to_string(kBig.size()), E_FAIL, false},
        RecordCase{"RecordWithoutMd5", kAltered, kro_test::RecordOf(kBig, false), S_OK, true}),
    [](const testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.label); });

// With the module's URL output stream source as the sink: entries land in the files of
// their destinations; an entry the sink does not know stops with S_FALSE.
class SinkVariant final : public KROPLMxVVSArchiveExtractionVariant {
 public:
  explicit SinkVariant(KROOutputStreamSource& sink) : _sink(sink) {}
  std::vector<std::string> failures;
  HRESULT Destination(KROILockBytes2*& out, const KROUnicodeString& entryName) override {
    return _sink.getOutStream(out, entryName, 0);
  }
  char* Buffer() override {
    if (!_buffer) _buffer = std::make_unique<char[]>(X::BufferSize);
    return _buffer.get();
  }
  void Failure(const char* text) override { failures.emplace_back(text); }
  void EntryDone() override {}
  bool OpenWithSysPath() override { return false; }

 private:
  KROOutputStreamSource& _sink;
  std::unique_ptr<char[]> _buffer;
};

class ArchiveExtractionWithSink : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 2; ++i) {
      const std::string body =
          "(0123456789ABCDEF0123456789ABCDE" + std::to_string(i) + ")SDv1(txt,'n',1,1,'k','m')";
      vault.Append(KROVVSUrl("zub", "", KROUnicodeString(body)));
      dest.Append(KROVVSUrl::FromFilePath(
          KROUnicodeString((dir.path() / ("out" + std::to_string(i))).string())));
      KROUnicodeString name;
      ASSERT_HR(S_OK, GetMarshalledZUBUrl(vault[i], name));
      names.push_back(name.str());
    }
  }

  TempDir dir;
  KROOmxArray<KROVVSUrl> vault;
  KROOmxArray<KROVVSUrl> dest;
  std::vector<std::string> names;
};

TEST_F(ArchiveExtractionWithSink, EntriesReachTheirDestinationFiles) {
  const std::string big = Pattern(X::BufferSize + 777);
  const fs::path zip = dir.path() / "bundle.zip";
  WriteZip(zip, {{names[0], big}, {names[1], ""}});
  KROVVSURLOutputStreamSource sink(dest, vault, KROUnicodeString(dir.str()), false);
  SinkVariant variant(sink);

  ASSERT_HR(S_OK, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_EQ(big, kro_test::ReadFile(dir.path() / "out1"));
  EXPECT_TRUE(fs::exists(dir.path() / "out2"));
  EXPECT_EQ(0u, fs::file_size(dir.path() / "out2"));
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(ArchiveExtractionWithSink, AnEntryTheSinkDoesNotKnowStopsWithSFalse) {
  const fs::path zip = dir.path() / "bundle.zip";
  WriteZip(zip, {{names[0], "one"}, {"not_announced", "x"}, {names[1], "two"}});
  KROVVSURLOutputStreamSource sink(dest, vault, KROUnicodeString(dir.str()), false);
  SinkVariant variant(sink);

  EXPECT_HR(S_FALSE, X::Run(variant, KROUnicodeString(zip.string())));
  EXPECT_THAT(variant.failures, testing::ElementsAre(X::DestinationFailed));
  EXPECT_EQ("one", kro_test::ReadFile(dir.path() / "out1"));
  EXPECT_FALSE(fs::exists(dir.path() / "out2"));
  EXPECT_FALSE(fs::exists(zip));
}

}  // namespace
