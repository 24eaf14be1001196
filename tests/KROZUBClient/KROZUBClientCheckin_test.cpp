// KROZUBClient::Checkin against real local stores: streams read from local files through
// lock bytes, stored under their names, read back byte for byte.
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KROFile.h"
#include "KROILockBytes2Wrapper.h"
#include "KROTestSupport.h"
#include "KROZUBCheckinReceipt.h"
#include "KROZUBClient.h"
#include "KROZUBClientErrors.h"
#include "KROZUBRecordingMonitor.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreService.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kStoreName = "CheckinStore";
constexpr const char* kSecret = "checkin-test-secret-0123456789abcdef";
// The expected monitor events advance in steps of this size, so it has to equal the amount the
// client reads at a time.
constexpr std::size_t kChunk = 1024 * 1024;

std::string Md5Hex(const std::string& bytes) {
  // Room for the 32 hexadecimal digits of an MD5 digest and the closing zero.
  char text[33];
  kro_store_test::Md5Of(bytes).ConvertToHexaString(text, sizeof text);
  return text;
}

// Bytes that compress very well, so inflating one small input gives many output buffers.
std::string TextBytes(std::size_t size) {
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) bytes += line;
  // The loop stops at or beyond the wanted size, and this cuts the surplus. The line has 55
  // characters, so for a size of 100 two lines make 110 and 10 are dropped.
  bytes.resize(size);
  return bytes;
}

// One stream of a FileSource. Tests fill it by position, so the order of the fields matters; the
// last two have defaults, which lets a well-behaved stream be written as path, name and checksum.
struct SourceEntry {
  std::string path;
  std::string name;
  std::string checksum;             // as the source hands it out
  std::int64_t sizeSkew = 0;        // added to the real size when the source announces it
  std::int64_t failReadsFrom = -1;  // reads at or after this offset fail (-1: never)
};

// A file lock bytes whose reads fail from a given offset on, as a disk or a network
// share that goes away in the middle of a stream.
class FailingReadLockBytes final : public KROILockBytes2Wrapper {
 public:
  FailingReadLockBytes(KROILockBytes2* inner, std::uint64_t failFrom)
      : KROILockBytes2Wrapper(inner), _failFrom(failFrom) {}

  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override {
    // Judges the whole requested range and not just its start, so a read that begins before the
    // limit but would cross it fails completely. With a limit of 1048586 and reads of 1048576
    // bytes, the first read ends at 1048576 and passes; the second would end at 2097152 and fails
    // without delivering the ten bytes before the limit.
    if (offset + count > _failFrom) {
      *read = 0;
      return STG_E_READFAULT;
    }
    return KROILockBytes2Wrapper::ReadAt(offset, buffer, count, read);
  }

 private:
  // Private, so the object can neither live on the stack nor be deleted directly; it ends through
  // its reference count.
  ~FailingReadLockBytes() override = default;

  std::uint64_t _failFrom;
};

// An input stream source over local files, as the vault's URL source behaves.
class FileSource : public KROInputStreamSource {
 public:
  explicit FileSource(std::vector<SourceEntry> entries) : _entries(std::move(entries)) {}

  HRESULT getNextStream(KROILockBytes2*& oStream) override {
    oStream = nullptr;
    // Moves on before anything can fail, so a file that cannot be opened still becomes the current
    // one and the next call goes to the entry after it.
    ++_current;
    if (_current > static_cast<int>(_entries.size())) return E_FAIL;
    const SourceEntry& entry = _entries[_current - 1];
    const HRESULT hr = KROCreateFileILockBytes2(entry.path, &oStream, 0);
    if (SUCCEEDED(hr) && entry.failReadsFrom >= 0) {
      // The wrapper takes the place of the plain lock bytes in the output, so the client reads
      // through it without knowing.
      oStream = new FailingReadLockBytes(oStream, static_cast<std::uint64_t>(entry.failReadsFrom));
    }
    return hr;
  }
  HRESULT getStreamCorelationID(int i, KROUnicodeString& oID) override {
    // Indexes here and in the name and checksum calls start at zero and do not depend on which
    // stream is current.
    if (!InRange(i)) return E_FAIL;
    oID = "id-" + std::to_string(i);
    return S_OK;
  }
  HRESULT getStreamName(int i, KROUnicodeString& oName) override {
    oName.Clear();
    if (!InRange(i)) return E_FAIL;
    oName = _entries[i].name;
    return S_OK;
  }
  bool hasNextStream() override { return _current < static_cast<int>(_entries.size()); }
  HRESULT getStreamChecksum(int i, KROUnicodeString& oChecksum) override {
    oChecksum.Clear();
    // A missing checksum is answered with S_FALSE, which is no failure: the stream can still be
    // stored, only without a digest to compare. An index out of range gets the same answer here,
    // while getStreamName gives E_FAIL.
    if (!InRange(i) || _entries[i].checksum.empty()) return S_FALSE;
    oChecksum = _entries[i].checksum;
    return S_OK;
  }
  HRESULT getISSBytesCount(std::int64_t& oCount) override {
    oCount = 0;
    for (const SourceEntry& entry : _entries) {
      struct stat st {};
      // One missing file makes the whole count fail and sets it back to zero, so no partial sum
      // gets out. The test with a missing source file sees this as Start(0,3).
      if (::stat(entry.path.c_str(), &st) != 0) {
        oCount = 0;
        return STG_E_FILENOTFOUND;
      }
      oCount += st.st_size;
    }
    return S_OK;
  }
  int getStreamCount() override { return static_cast<int>(_entries.size()); }
  HRESULT getStreamSize(std::int64_t& oSize) override {
    oSize = 0;
    // The size belongs to the current stream, so there is none before the first getNextStream or
    // after the last entry.
    if (_current < 1 || _current > static_cast<int>(_entries.size())) return E_FAIL;
    struct stat st {};
    if (::stat(_entries[_current - 1].path.c_str(), &st) != 0) return STG_E_FILENOTFOUND;
    // Only this announced size is skewed. getISSBytesCount and the reads still give the real
    // length, which is how a test makes announcement and content disagree.
    oSize = st.st_size + _entries[_current - 1].sizeSkew;
    return S_OK;
  }
  HRESULT reset() override {
    _current = 0;
    return S_OK;
  }
  bool keepShareDeny() override { return false; }

 private:
  bool InRange(int i) const { return i >= 0 && i < static_cast<int>(_entries.size()); }

  std::vector<SourceEntry> _entries;
  // The number of times getNextStream has moved on since the start or the last reset. The current
  // entry is therefore _entries[_current - 1], and 0 means that none has been handed out.
  int _current = 0;
};

using kro_client_test::RecordingMonitor;

// Gives each test its own local store, a folder for source files and the secret that signs
// tickets. A test writes files, wraps them in a FileSource, calls Checkin, and then looks at the
// receipt, the monitor events and the store. ReadBack goes through a checkout ticket like a real
// reader, while Stored and StoreEntries look at the store without one.
class CheckinTest : public ::testing::Test {
 protected:
  CheckinTest() : _secret(("KRO_STORE_SECRET_" + std::string(kStoreName)).c_str(), kSecret) {
    std::filesystem::create_directories(_dir.path() / "files");
    actionUrl = _isolated.Configure(kStoreName, _dir.path() / "store");
    // Error texts are looked up by connection name, so putting the test's name into it keeps
    // LastError from finding another test's message.
    connection =
        "checkin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (_dir.path() / "files" / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string MissingPath() const { return (_dir.path() / "files" / "missing.bin").string(); }

  // The defaults give a ticket that is valid for an hour; a test overrides one argument to spoil
  // it. The default expiry is computed anew at each call, and actionUrl is read at the call too,
  // so a test that changes it gets a ticket for the new URL.
  KROUnicodeString Ticket(const std::vector<KROUnicodeString>& names,
                          KROZUBOperation operation = KROZUBOperation::Checkin,
                          const std::string& secret = kSecret,
                          std::int64_t expiresAt = std::time(nullptr) + 3600) const {
    return KROZUBTicket::Issue(kStoreName, secret, actionUrl, operation, names, expiresAt);
  }

  // The handler is a plain int so that a test can pass a value that names no handler. The receipt
  // goes into the fixture's member, which is appended to, so a test that calls this repeatedly and
  // compares the receipt has to clear it in between.
  HRESULT Checkin(FileSource& source, const KROUnicodeString& ticket, int handler,
                  KROIZUBClientMonitor* monitor) {
    const KROListValKROUnicodeString empty;
    return KROZUBClient::Checkin(ticket, actionUrl, connection, empty, empty, source,
                                 "vault-connection", receipt, monitor, nullptr, handler);
  }

  // What the store holds under name, read back through a checkout ticket.
  std::string ReadBack(const std::string& name) {
    std::unique_ptr<KROZUBStoreConnection> store;
    EXPECT_HR(S_OK, KROZUBStoreConnections::Open(
                        {actionUrl, Ticket({name}, KROZUBOperation::Checkout), {}}, store));
    // EXPECT_HR records a failure but does not stop, so the null store has to be caught here
    // before it is used.
    if (!store) return {};
    std::unique_ptr<KROZUBStreamReader> reader;
    const HRESULT hr = store->Get(name, nullptr, reader);
    EXPECT_HR(S_OK, hr);
    if (FAILED(hr)) return {};
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      // Reset on every turn, so a Read that fails without setting it ends the loop as the end of
      // the stream does, instead of repeating for ever.
      std::size_t read = 0;
      EXPECT_HR(S_OK, reader->Read(buffer.data(), buffer.size(), &read));
      if (read == 0) break;
      bytes.append(buffer.data(), read);
    }
    return bytes;
  }

  bool Stored(const std::string& name) {
    // Asks the store service directly, which takes no ticket, so the answer cannot be confused
    // with a refused ticket.
    std::unique_ptr<KROZUBStoreService> store;
    EXPECT_HR(S_OK, KROZUBStoreService::Open(actionUrl, store));
    KROZUBStreamInfo info;
    return SUCCEEDED(store->Stat(name, info));
  }

  // Nothing but the store's own hidden files: no stream and no leftover partial file.
  // The streams and records of the store (not the records lock).
  std::vector<std::string> StoreEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(_dir.path() / "store")) {
      // Gives bare file names from all subfolders, in the order the file system lists them. That
      // order is not fixed, so callers compare without regard to it.
      if (entry.is_regular_file() && entry.path().filename() != ".lock")
        names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string LastError() const {
    KROUnicodeString message;
    KROZUBClientErrors::getLastErrorMsg(connection, message);
    return message.str();
  }

  kro_store_test::IsolatedStores _isolated;
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _secret;
  std::string actionUrl;
  KROUnicodeString connection;
  KROUnicodeString receipt;
};

// Builds the text a receipt should hold for one stream: name, size and digest. For "a_stream" with
// the content "stream a" it begins with "a_stream:8:". It does not escape the name, so it only
// suits names without reserved characters.
std::string Entry(const std::string& name, const std::string& bytes) {
  return name + ":" + std::to_string(bytes.size()) + ":" + Md5Hex(bytes) + ";";
}

// The parameter is the stream handler; tests of this class run once with Plain and once with
// Compressed and must see the same results.
class CheckinHandlerTest : public CheckinTest, public ::testing::WithParamInterface<int> {};

// Streams of every shape go in and come back byte for byte, with the exact monitor
// events and receipt, as they are and compressed.
TEST_P(CheckinHandlerTest, StoresEveryStreamByteForByte) {
  const std::string small = "hello, store\n";
  const std::string empty;
  const std::string big = TextBytes(2 * kChunk + 17);  // three chunks, very compressible
  const std::string noise = kro_store_test::Bytes(300 * 1024, 7);  // does not compress
  FileSource source({{WriteFile("small.txt", small), "small_stream", "{MD5}" + Md5Hex(small)},
                     {WriteFile("empty.bin", empty), "empty_stream", ""},
                     {WriteFile("big.txt", big), "big_stream", "{MD5}" + Md5Hex(big)},
                     {WriteFile("noise.bin", noise), "noise_stream", ""}});
  RecordingMonitor monitor;

  ASSERT_HR(S_OK,
            Checkin(source, Ticket({"small_stream", "empty_stream", "big_stream", "noise_stream"}),
                    GetParam(), &monitor));

  EXPECT_EQ(small, ReadBack("small_stream"));
  EXPECT_EQ(empty, ReadBack("empty_stream"));
  EXPECT_EQ(big, ReadBack("big_stream"));
  EXPECT_EQ(noise, ReadBack("noise_stream"));
  // The empty stream adds nothing here, but it still counts in streams=4 and has its own entry in
  // the receipt.
  const std::size_t total = small.size() + big.size() + noise.size();
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";streams=4;bytes=" + std::to_string(total) + ";" +
                Entry("small_stream", small) + Entry("empty_stream", empty) +
                Entry("big_stream", big) + Entry("noise_stream", noise),
            receipt.str());
  // UpdateStatus carries the running total of the current file and not the latest step: the big
  // stream gives 1048576, 2097152 and 2097169. An empty stream has no such event. The list is the
  // same for both handlers, so progress counts source bytes and not the compressed ones.
  EXPECT_THAT(monitor.events,
              ElementsAreArray<std::string>(
                  {"Start(" + std::to_string(total) + ",4)",
                   "StartFile(small_stream," + std::to_string(small.size()) + ")",
                   "UpdateStatus(" + std::to_string(small.size()) + ")", "EndFile",
                   "StartFile(empty_stream,0)", "EndFile",
                   "StartFile(big_stream," + std::to_string(big.size()) + ")",
                   "UpdateStatus(" + std::to_string(kChunk) + ")",
                   "UpdateStatus(" + std::to_string(2 * kChunk) + ")",
                   "UpdateStatus(" + std::to_string(big.size()) + ")", "EndFile",
                   "StartFile(noise_stream," + std::to_string(noise.size()) + ")",
                   "UpdateStatus(" + std::to_string(noise.size()) + ")", "EndFile", "End"}));
  EXPECT_TRUE(monitor.errors.empty());
}

TEST_F(CheckinTest, CheckinAgainReplacesTheStream) {
  const std::string first = "first version";
  const std::string second = "second, longer version";
  FileSource one({{WriteFile("v1", first), "doc", ""}});
  FileSource two({{WriteFile("v2", second), "doc", "{MD5}" + Md5Hex(second)}});

  ASSERT_HR(S_OK, Checkin(one, Ticket({"doc"}), KROZUBClient::Plain, nullptr));
  // The second check-in uses the other handler and a longer text, so the result may depend neither
  // on how the first was sent nor on its length.
  ASSERT_HR(S_OK, Checkin(two, Ticket({"doc"}), KROZUBClient::Compressed, nullptr));

  EXPECT_EQ(second, ReadBack("doc"));
}

// A stream whose bytes do not match its checksum is refused and nothing stands under
// its name; the streams around it are still stored.
TEST_F(CheckinTest, WrongChecksumRefusesOnlyThatStream) {
  const std::string a = "stream a";
  const std::string b = "stream b, changed since its digest was taken";
  const std::string c = "stream c";
  FileSource source({{WriteFile("a", a), "a_stream", "{MD5}" + Md5Hex(a)},
                     {WriteFile("b", b), "b_stream", "{MD5}" + Md5Hex("the old b")},
                     {WriteFile("c", c), "c_stream", ""}});
  RecordingMonitor monitor;

  // The call returns the failure of the one stream although the other two were stored. A caller
  // must therefore read the receipt to learn which streams went in.
  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH,
            Checkin(source, Ticket({"a_stream", "b_stream", "c_stream"}), KROZUBClient::Compressed,
                    &monitor));

  EXPECT_FALSE(Stored("b_stream"));
  EXPECT_EQ(a, ReadBack("a_stream"));
  EXPECT_EQ(c, ReadBack("c_stream"));
  // Also catches a record or partial file whose name merely contains the stream's name.
  EXPECT_THAT(StoreEntries(), ::testing::Each(Not(HasSubstr("b_stream"))));
  // The error for b_stream comes after its UpdateStatus, since the digest can be compared only
  // when all bytes have been read. EndFile still follows, so StartFile and EndFile stay paired.
  EXPECT_THAT(monitor.events,
              ElementsAre("Start(" + std::to_string(a.size() + b.size() + c.size()) + ",3)",
                          "StartFile(a_stream,8)", "UpdateStatus(8)", "EndFile",
                          "StartFile(b_stream," + std::to_string(b.size()) + ")",
                          "UpdateStatus(" + std::to_string(b.size()) + ")", "PushError(b_stream)",
                          "EndFile", "StartFile(c_stream,8)", "UpdateStatus(8)", "EndFile", "End"));
  ASSERT_EQ(1u, monitor.errors.size());
  EXPECT_THAT(monitor.errors[0], HasSubstr("checksum mismatch"));
  // The digest the store computed while the bytes came, not one computed again here.
  EXPECT_THAT(monitor.errors[0], HasSubstr("read " + Md5Hex(b)));
  EXPECT_THAT(monitor.errors[0], HasSubstr("b_stream"));
  // The monitor and the stored last error must give the same text, so a caller without a monitor
  // learns as much.
  EXPECT_EQ(monitor.errors[0], LastError());
  // The refused stream counts neither in streams nor in bytes: 8 + 8 = 16.
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";streams=2;bytes=16;" + Entry("a_stream", a) +
                Entry("c_stream", c),
            receipt.str());
}

struct ChecksumCase {
  const char* label;
  std::string checksum;  // "@" stands for the stream's true digest in lower case
  HRESULT expected;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.label; }

class CheckinChecksumTest : public CheckinTest,
                            public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(CheckinChecksumTest, AcceptsOnlyAWellFormedMatchingDigest) {
  const std::string bytes = "checksum case";
  std::string checksum = GetParam().checksum;
  // Puts the real digest where the marker stands. "{MD5}@0" thus becomes 33 digits, one too many,
  // while a text without the marker is used as it is.
  if (const auto at = checksum.find('@'); at != std::string::npos) {
    checksum.replace(at, 1, Md5Hex(bytes));
  }
  FileSource source({{WriteFile("x", bytes), "x_stream", checksum}});
  RecordingMonitor monitor;

  EXPECT_HR(GetParam().expected,
            Checkin(source, Ticket({"x_stream"}), KROZUBClient::Plain, &monitor));

  EXPECT_EQ(SUCCEEDED(GetParam().expected), Stored("x_stream"));
  // Start(13,1) announces the 13 bytes of "checksum case". A malformed text can be rejected by its
  // form alone, unlike a wrong digest, which needs the whole stream.
  if (FAILED(GetParam().expected)) {
    // Refused before a byte is read: no StartFile.
    EXPECT_THAT(monitor.events, ElementsAre("Start(13,1)", "PushError(x_stream)", "End"));
    EXPECT_THAT(LastError(), HasSubstr("malformed checksum"));
  }
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative
  // values, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The digits may be in either case, but the prefix must be exactly "{MD5}". The bad lengths are 16
// and 33 digits, and "NotHex" has the right length of 32 with one wrong character. The labels
// become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckinChecksumTest,
    ::testing::Values(ChecksumCase{"LowerCase", "{MD5}@", S_OK},
                      ChecksumCase{"UpperCaseDigits", "{MD5}" + Upper(Md5Hex("checksum case")),
                                   S_OK},
                      ChecksumCase{"TooShort", "{MD5}0123456789abcdef", E_INVALIDARG},
                      ChecksumCase{"TooLong", "{MD5}@0", E_INVALIDARG},
                      ChecksumCase{"NotHex", "{MD5}" + std::string(31, '0') + "g", E_INVALIDARG},
                      ChecksumCase{"OtherAlgorithm", "{SHA1}@", E_INVALIDARG},
                      ChecksumCase{"NoPrefix", "@", E_INVALIDARG},
                      ChecksumCase{"LowerCasePrefix", "{md5}@", E_INVALIDARG}),
    [](const auto& param) { return std::string(param.param.label); });

// Describes one ticket. A negative validFor puts the expiry in the past, and when empty is set the
// other fields are not used.
struct TicketCase {
  const char* label;
  std::string secret;
  KROZUBOperation operation;
  std::int64_t validFor;  // seconds from now
  bool listsTheStream;
  bool empty;
};

void PrintTo(const TicketCase& c, std::ostream* os) { *os << c.label; }

class CheckinTicketTest : public CheckinTest, public ::testing::WithParamInterface<TicketCase> {};

TEST_P(CheckinTicketTest, RefusedTicketStoresNothing) {
  const TicketCase& c = GetParam();
  FileSource source(
      {{WriteFile("a", "aaaa"), "a_stream", ""}, {WriteFile("b", "bb"), "b_stream", ""}});
  const KROUnicodeString ticket =
      c.empty ? KROUnicodeString()
              : Ticket(c.listsTheStream ? std::vector<KROUnicodeString>{"a_stream", "b_stream"}
                                        : std::vector<KROUnicodeString>{"other_stream"},
                       c.operation, c.secret, std::time(nullptr) + c.validFor);
  RecordingMonitor monitor;

  // The ticket lists or fails to list both streams together, so one result code covers the whole
  // call.
  EXPECT_HR(E_ACCESSDENIED, Checkin(source, ticket, KROZUBClient::Plain, &monitor));

  EXPECT_FALSE(Stored("a_stream"));
  EXPECT_FALSE(Stored("b_stream"));
  EXPECT_THAT(StoreEntries(), ::testing::Each(Not(HasSubstr("_stream"))));
  // A refused stream does not end the call: both are tried and both report an error. There is no
  // UpdateStatus, so no progress was reported for either.
  EXPECT_THAT(monitor.events,
              ElementsAre("Start(6,2)", "StartFile(a_stream,4)", "PushError(a_stream)", "EndFile",
                          "StartFile(b_stream,2)", "PushError(b_stream)", "EndFile", "End"));
  EXPECT_FALSE(LastError().empty());
  // A ticket gives access, so its text must not turn up in an error message. The empty ticket is
  // left out because every string contains the empty string, and the check would then fail on any
  // message.
  if (!ticket.IsEmpty()) {
    for (const std::string& text : monitor.errors) EXPECT_THAT(text, Not(HasSubstr(ticket.str())));
  }
  // The receipt is written even when nothing was stored, with both counts at zero.
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";streams=0;bytes=0;", receipt.str());
}

// Each row departs from a valid ticket in one respect: the secret, the expiry, the operation, the
// names, or having no ticket at all.
INSTANTIATE_TEST_SUITE_P(
    Tickets, CheckinTicketTest,
    ::testing::Values(
        TicketCase{"Forged", "another-secret", KROZUBOperation::Checkin, 3600, true, false},
        TicketCase{"Expired", kSecret, KROZUBOperation::Checkin, -60, true, false},
        TicketCase{"ForCheckout", kSecret, KROZUBOperation::Checkout, 3600, true, false},
        TicketCase{"OtherNames", kSecret, KROZUBOperation::Checkin, 3600, false, false},
        TicketCase{"Missing", kSecret, KROZUBOperation::Checkin, 3600, true, true}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(CheckinTest, MissingSourceFileFailsThatStreamOnly) {
  FileSource source({{WriteFile("a", "aaaa"), "a_stream", ""},
                     {MissingPath(), "gone_stream", ""},
                     {WriteFile("c", "cc"), "c_stream", ""}});
  RecordingMonitor monitor;

  const HRESULT hr = Checkin(source, Ticket({"a_stream", "gone_stream", "c_stream"}),
                             KROZUBClient::Plain, &monitor);

  // The call keeps the error of the middle stream although the one after it succeeds.
  EXPECT_HR(STG_E_FILENOTFOUND, hr);
  EXPECT_EQ("aaaa", ReadBack("a_stream"));
  EXPECT_EQ("cc", ReadBack("c_stream"));
  // The missing stream reports PushError without StartFile or EndFile, so a monitor must not
  // expect every error to lie between those two.
  EXPECT_FALSE(Stored("gone_stream"));
  // The total could not be measured; the streams that exist still report their sizes.
  EXPECT_THAT(monitor.events,
              ElementsAre("Start(0,3)", "StartFile(a_stream,4)", "UpdateStatus(4)", "EndFile",
                          "PushError(gone_stream)", "StartFile(c_stream,2)", "UpdateStatus(2)",
                          "EndFile", "End"));
  EXPECT_THAT(LastError(), HasSubstr("gone_stream"));
}

// One stream of several fails: the receipt lists exactly the others, in order, and the
// store holds exactly those under their names, so a caller can tell every stream's fate.
struct OneFailsCase {
  const char* label;
  const char* badName;
  bool missingSource;
  std::int64_t failReadsFrom;
};

void PrintTo(const OneFailsCase& c, std::ostream* os) { *os << c.label; }

// The failing stream sits between two good ones, so the test shows both that earlier work is kept
// and that later streams are still tried.
class CheckinOneFailsTest : public CheckinTest,
                            public ::testing::WithParamInterface<OneFailsCase> {};

TEST_P(CheckinOneFailsTest, TheReceiptListsExactlyTheOthers) {
  const OneFailsCase& c = GetParam();
  const std::string a = "first stream", b = TextBytes(kChunk + 3), d = "last";
  // The good streams come with and without a checksum. Only the middle entry changes from row to
  // row, through its path, its name or its read limit.
  FileSource source(
      {{WriteFile("a", a), "a_stream", ""},
       {c.missingSource ? MissingPath() : WriteFile("b", b), c.badName, "", 0, c.failReadsFrom},
       {WriteFile("d", d), "d_stream", "{MD5}" + Md5Hex(d)}});
  RecordingMonitor monitor;

  // Checks only that the call failed, because the rows fail for different reasons and with
  // different codes.
  EXPECT_TRUE(FAILED(
      Checkin(source, Ticket({"a_stream", c.badName, "d_stream"}), KROZUBClient::Plain, &monitor)));

  EXPECT_EQ("ZUBReceipt;store=" + actionUrl +
                ";streams=2;bytes=" + std::to_string(a.size() + d.size()) + ";" +
                Entry("a_stream", a) + Entry("d_stream", d),
            receipt.str());
  std::vector<KROZUBCheckinReceipt::Entry> entries;
  // Reads the text back with the receipt's own parser, so writer and reader are held to the same
  // format.
  ASSERT_TRUE(KROZUBCheckinReceipt::Read(receipt.view(), entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("a_stream", entries[0].name);
  EXPECT_EQ("d_stream", entries[1].name);
  EXPECT_EQ(a, ReadBack("a_stream"));
  EXPECT_EQ(d, ReadBack("d_stream"));
  EXPECT_FALSE(Stored(c.badName));
  // An exact list: each stored stream has a .json record next to it, and the failed one may leave
  // neither content nor record.
  EXPECT_THAT(StoreEntries(), ::testing::UnorderedElementsAre("a_stream", "d_stream",
                                                              "a_stream.json", "d_stream.json"));
  EXPECT_THAT(monitor.events, ::testing::Contains("PushError(" + std::string(c.badName) + ")"));
}

// In "read_fails_midway" the limit is 1048575, so a first read of 1048576 bytes already crosses it
// and fails. The last two rows have readable sources and fail because of the name alone, one with
// a space and one with a leading dot.
INSTANTIATE_TEST_SUITE_P(Failures, CheckinOneFailsTest,
                         ::testing::Values(OneFailsCase{"unreadable_source", "b_stream", true, -1},
                                           OneFailsCase{"read_fails_midway", "b_stream", false,
                                                        std::int64_t{kChunk} - 1},
                                           OneFailsCase{"name_the_store_refuses", "b stream", false,
                                                        -1},
                                           OneFailsCase{"hidden_name", ".b_stream", false, -1}),
                         [](const auto& row) { return std::string(row.param.label); });

// A stream whose length is not the size it was announced with is never stored, whether
// it turns out longer or shorter.
TEST_F(CheckinTest, StreamOfAnotherLengthThanAnnouncedIsRefused) {
  // The file holds 1048581 bytes and is announced as 1048580 and then as 1048582, so the stream
  // turns out one byte too long and then one byte too short.
  for (const std::int64_t skew : {std::int64_t{-1}, std::int64_t{1}}) {
    SCOPED_TRACE(skew);
    const std::string bytes = TextBytes(kChunk + 5);
    FileSource source({{WriteFile("s", bytes), "s_stream", "", skew}});
    receipt.Clear();

    EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH,
              Checkin(source, Ticket({"s_stream"}), KROZUBClient::Compressed, nullptr));

    EXPECT_FALSE(Stored("s_stream"));
    EXPECT_THAT(LastError(), HasSubstr("s_stream"));
  }
}

// A stream that cannot be read to its end leaves nothing under its name, although part
// of it already went to the store.
TEST_P(CheckinHandlerTest, ReadFailureInTheMiddleStoresNothing) {
  // The stream has 2097252 bytes and a read limit of 1048586. The first chunk gets through, and
  // the second read, starting at byte 1048576, fails.
  const std::string bytes = TextBytes(2 * kChunk + 100);
  FileSource source({{WriteFile("s", bytes), "s_stream", "", 0, std::int64_t{kChunk} + 10},
                     {WriteFile("t", "tail"), "t_stream", ""}});
  RecordingMonitor monitor;

  EXPECT_HR(STG_E_READFAULT,
            Checkin(source, Ticket({"s_stream", "t_stream"}), GetParam(), &monitor));

  EXPECT_FALSE(Stored("s_stream"));
  EXPECT_THAT(StoreEntries(), ::testing::Each(Not(HasSubstr("s_stream"))));
  EXPECT_EQ("tail", ReadBack("t_stream"));
  // The message gives the offset at which the failed read began, which is the end of the first
  // chunk and not the limit of 1048586.
  EXPECT_THAT(LastError(), HasSubstr("at byte " + std::to_string(kChunk)));
  EXPECT_THAT(monitor.events, ::testing::Contains("PushError(s_stream)"));
}

INSTANTIATE_TEST_SUITE_P(Handlers, CheckinHandlerTest,
                         ::testing::Values(KROZUBClient::Plain, KROZUBClient::Compressed),
                         [](const auto& param) {
                           // Turns the handler's number into a readable test name; GoogleTest
                           // requires the names within one suite to be unique.
                           return param.param == 0 ? "Plain" : "Compressed";
                         });

TEST_F(CheckinTest, UnknownHandlerAndUnreachableStoreFailTheCall) {
  FileSource first({{WriteFile("a", "aaaa"), "a_stream", ""}});
  RecordingMonitor monitor;
  // The number 2 is neither handler. The fault lies with the call and not with a stream, so
  // PushError carries no name and there is no StartFile, yet End still closes the sequence.
  EXPECT_HR(E_INVALIDARG, Checkin(first, Ticket({"a_stream"}), 2, &monitor));
  EXPECT_THAT(monitor.events, ElementsAre("Start(4,1)", "PushError()", "End"));
  EXPECT_THAT(LastError(), HasSubstr("stream handler"));
  EXPECT_FALSE(Stored("a_stream"));

  FileSource second({{WriteFile("a", "aaaa"), "a_stream", ""}});
  // Changed before Ticket is called, so ticket and call still name the same URL, and what remains
  // wrong is the relative path.
  actionUrl = "file:relative/store";
  RecordingMonitor other;
  EXPECT_TRUE(FAILED(Checkin(second, Ticket({"a_stream"}), KROZUBClient::Plain, &other)));
  EXPECT_THAT(other.events, ElementsAre("Start(4,1)", "PushError()", "End"));
  EXPECT_THAT(LastError(), HasSubstr("file:relative/store"));
}

TEST_F(CheckinTest, EmptySourceGivesAnEmptyReceipt) {
  FileSource source({});
  RecordingMonitor monitor;

  // Having nothing to store is a success, not an error. The monitor still gets its Start and End,
  // and the receipt is still written.
  EXPECT_HR(S_OK, Checkin(source, Ticket({}), KROZUBClient::Plain, &monitor));

  EXPECT_THAT(monitor.events, ElementsAre("Start(0,0)", "End"));
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";streams=0;bytes=0;", receipt.str());
}

TEST(CheckinReceiptTest, ReservedCharactersOfTheStoreAreEscaped) {
  kro_store_test::IsolatedStores isolated;
  kro_test::TempDir dir;
  kro_test::ScopedEnv secret(("KRO_STORE_SECRET_" + std::string(kStoreName)).c_str(), kSecret);
  // The path holds a semicolon, which ends a field in the receipt, and a percent sign, which
  // begins an escape. They have to appear there as %3B and %25.
  const std::string url = isolated.Configure(kStoreName, dir.str() + "/st;or%e");
  const std::string path = dir.str() + "/a";
  std::ofstream(path, std::ios::binary) << "abc";
  FileSource source({{path, "a_stream", ""}});
  KROUnicodeString receipt = "prefix;";
  const KROListValKROUnicodeString empty;

  ASSERT_HR(S_OK, KROZUBClient::Checkin(
                      KROZUBTicket::Issue(kStoreName, kSecret, url, KROZUBOperation::Checkin,
                                          {"a_stream"}, std::time(nullptr) + 60),
                      url, "escape", empty, empty, source, "", receipt, nullptr, nullptr, 0));

  // Appended to what the caller had.
  EXPECT_EQ("prefix;ZUBReceipt;store=file://" + dir.str() + "/st%3Bor%25e;streams=1;bytes=3;" +
                Entry("a_stream", "abc"),
            receipt.str());
}

// A receipt reads back into exactly the entries it announces, names decoded; text a host
// appends after them (which may hold anything) is never taken for an entry, and a text
// that is not a whole receipt gives none.
TEST(CheckinReceiptTest, ReadsExactlyTheAnnouncedEntries) {
  const KROMD5 digest = kro_store_test::Md5Of("some bytes");
  const std::string md5 = Md5Hex("some bytes");
  // Builds the receipt directly, without a store, so names and sizes can be chosen freely; the
  // sizes 7 and 0 need not fit the digest.
  KROZUBCheckinReceipt written("file:///srv/a;b", "streams");
  // The name holds the receipt's separators and its escape sign, so it comes back whole only if
  // writing encodes them and reading decodes them.
  written.Add("a:b%c;d", 7, digest);
  written.Add("plain", 0, digest);
  KROUnicodeString text;
  written.AppendTo(text);
  // The appended text contains "fake:1:" with a real digest and a semicolon, which has the full
  // shape of an entry. Only the announced count of two keeps the reader from taking it.
  text.Append("VVSurls=[zub:(1)SDv1(bin,'x;fake:1:" + md5 + ";',1,1,'k','m')]");

  std::vector<KROZUBCheckinReceipt::Entry> entries;
  ASSERT_TRUE(KROZUBCheckinReceipt::Read(text.view(), entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("a:b%c;d", entries[0].name);
  EXPECT_EQ(7u, entries[0].size);
  EXPECT_EQ(md5, entries[0].md5);
  EXPECT_EQ("plain", entries[1].name);

  // Besides the empty text, these are refused: two streams announced but one given, a digest of 31
  // digits, a wrong field name, and a receipt that does not start the text. The last matters
  // because Checkin appends to what the caller had, so such a prefix must be removed before
  // reading.
  for (const std::string& bad :
       std::vector<std::string>{"", "ZUBReceipt;store=x;streams=2;bytes=1;a:1:" + md5 + ";",
                                "ZUBReceipt;store=x;streams=1;bytes=1;a:1:" + md5.substr(1) + ";",
                                "ZUBReceipt;store=x;things=0;bytes=0;",
                                "prefix;ZUBReceipt;store=x;streams=0;bytes=0;"}) {
    // Puts something in the list first, so that finding it empty afterwards shows that a refused
    // text clears old entries.
    entries.push_back({});
    EXPECT_FALSE(KROZUBCheckinReceipt::Read(bad, entries)) << bad;
    EXPECT_TRUE(entries.empty()) << bad;
  }
}

}  // namespace
