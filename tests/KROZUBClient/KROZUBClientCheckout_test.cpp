// KROZUBClient::Checkout against a real local store: streams stored first, then checked
// out into local files, plain and as zip archives read back with libzip.
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KROFile.h"
#include "KROZUBCheckoutTestSupport.h"
#include "KROZUBClient.h"
#include "KROZUBRecordingMonitor.h"

namespace {

using namespace kro_checkout_test;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A sink over local files: known names go to <dir>/<name>, others are not wanted
// (S_FALSE), archives go to <dir>/archive-<n>.zip.
class FileSink : public KROOutputStreamSource {
 public:
  FileSink(fs::path dir, std::set<std::string> wanted)
      : _dir(std::move(dir)), _wanted(std::move(wanted)) {}

  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                       int archive) override {
    oStream = nullptr;
    requests.push_back(name.str() + "/" + std::to_string(archive));
    if (archive >= 1) {
      archives.push_back(_dir / ("archive-" + std::to_string(archives.size() + 1) + ".zip"));
      return KROCreateFileILockBytes2(archives.back().string(), &oStream, 0);
    }
    if (_wanted.count(name.str()) == 0) return S_FALSE;
    return KROCreateFileILockBytes2((_dir / name.str()).string(), &oStream, 0);
  }

  std::vector<std::string> requests;
  std::vector<fs::path> archives;

 private:
  fs::path _dir;
  std::set<std::string> _wanted;
};

using kro_client_test::RecordingMonitor;

class CheckoutTest : public ::testing::Test, public StoreFixture {
 protected:
  CheckoutTest() {
    out = Root() / "out";
    fs::create_directories(out);
  }

  HRESULT Checkout(const KROUnicodeString& ticket, FileSink& sink, int handler,
                   KROIZUBClientMonitor* monitor = nullptr, const char* checksumControl = nullptr) {
    const KROListValKROUnicodeString empty;
    KROHashDico options(10);
    KROUnicodeString value(checksumControl ? checksumControl : "");
    if (checksumControl) options.Insert("NETWORK_CHECKOUT_CHECKSUM_CONTROL", &value);
    KROUnicodeString output;
    return KROZUBClient::Checkout(ticket, actionUrl, connection, empty, empty, sink, "vault",
                                  output, handler, monitor, checksumControl ? &options : nullptr);
  }

  // Every file of the archives the sink received, by entry name (each entry once).
  std::map<std::string, std::string> Unpacked(const FileSink& sink) {
    std::map<std::string, std::string> files;
    for (const fs::path& archive : sink.archives) {
      for (auto& [name, bytes] : ReadArchive(archive)) {
        EXPECT_TRUE(files.emplace(name, bytes).second) << name << " arrived twice";
      }
    }
    return files;
  }

  fs::path out;
};

const std::string kSmall = "hello, checkout\n";
const std::string kEmpty;
const std::string kBig = kro_store_test::Bytes(2 * kChunk + 17, 3);  // three chunks
const std::string kNoise = kro_store_test::Bytes(300 * 1024, 9);

// Plain: each wanted stream lands in its own file byte for byte, with its monitor
// events; a stream the sink answers S_FALSE for is skipped and is no failure.
TEST_F(CheckoutTest, PlainWritesEveryWantedStreamByteForByte) {
  Put("small", kSmall);
  Put("empty", kEmpty);
  Put("big", kBig);
  Put("skipped", kNoise);
  FileSink sink(out, {"small", "empty", "big"});
  RecordingMonitor monitor;

  ASSERT_HR(S_OK, Checkout(Ticket({"small", "empty", "skipped", "big"}), sink, KROZUBClient::Plain,
                           &monitor));

  EXPECT_EQ(kSmall, kro_test::ReadFile(out / "small"));
  EXPECT_TRUE(fs::exists(out / "empty"));
  EXPECT_EQ(0u, fs::file_size(out / "empty"));
  EXPECT_EQ(kBig, kro_test::ReadFile(out / "big"));
  EXPECT_FALSE(fs::exists(out / "skipped"));
  const std::size_t total = kSmall.size() + kBig.size() + kNoise.size();
  EXPECT_THAT(
      monitor.events,
      ElementsAreArray<std::string>(
          {"Start(" + std::to_string(total) + ",4)",
           "StartFile(small," + std::to_string(kSmall.size()) + ")",
           "UpdateStatus(" + std::to_string(kSmall.size()) + ")", "EndFile", "StartFile(empty,0)",
           "EndFile", "StartFile(big," + std::to_string(kBig.size()) + ")",
           "UpdateStatus(" + std::to_string(kChunk) + ")",
           "UpdateStatus(" + std::to_string(2 * kChunk) + ")",
           "UpdateStatus(" + std::to_string(kBig.size()) + ")", "EndFile", "End"}));
  EXPECT_THAT(sink.requests, ElementsAre("small/0", "empty/0", "skipped/0", "big/0"));
}

// Compressed: the streams arrive as entries of one standard zip archive, named by the
// streams' names, byte for byte; the client's temporary archive is gone.
TEST_F(CheckoutTest, CompressedDeliversOneZipArchiveOfTheStreams) {
  // A temporary root of this test alone, so other programs' checkouts cannot show up.
  kro_test::TempDir tmp;
  kro_test::ScopedEnv tmpdir("TMPDIR", tmp.str());
  Put("small", kSmall);
  Put("empty", kEmpty);
  Put("big", kBig);
  Put("noise", kNoise);
  FileSink sink(out, {});
  RecordingMonitor monitor;

  ASSERT_HR(S_OK, Checkout(Ticket({"small", "empty", "big", "noise"}), sink,
                           KROZUBClient::Compressed, &monitor));

  ASSERT_EQ(1u, sink.archives.size());
  EXPECT_THAT(sink.requests, ElementsAre("small/1"));
  const auto entries = ReadArchive(sink.archives[0]);
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ(std::make_pair(std::string("small"), kSmall), entries[0]);
  EXPECT_EQ(std::make_pair(std::string("empty"), kEmpty), entries[1]);
  EXPECT_EQ(std::make_pair(std::string("big"), kBig), entries[2]);
  EXPECT_EQ(std::make_pair(std::string("noise"), kNoise), entries[3]);
  EXPECT_TRUE(monitor.errors.empty());
  EXPECT_EQ("End", monitor.events.back());
  EXPECT_THAT(monitor.events,
              ::testing::Contains("StartFile(big," + std::to_string(kBig.size()) + ")"));
  // The private temporary folders of the checkout are removed.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("kro-zub-checkout-")))
        << "left behind: " << entry.path();
  }
}

// Many streams are cut into archives of at most 256 streams, in order.
TEST_F(CheckoutTest, CompressedCutsManyStreamsIntoArchivesOf256) {
  std::vector<KROUnicodeString> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("s" + std::to_string(i));
    Put(names.back().str(), "bytes of " + std::to_string(i));
  }
  FileSink sink(out, {});
  ASSERT_HR(S_OK, Checkout(Ticket(names), sink, KROZUBClient::Compressed));

  ASSERT_EQ(2u, sink.archives.size());
  const auto first = ReadArchive(sink.archives[0]);
  const auto second = ReadArchive(sink.archives[1]);
  ASSERT_EQ(256u, first.size());
  ASSERT_EQ(44u, second.size());
  EXPECT_EQ(std::make_pair(std::string("s0"), std::string("bytes of 0")), first.front());
  EXPECT_EQ(std::make_pair(std::string("s299"), std::string("bytes of 299")), second.back());
  EXPECT_THAT(sink.requests, ElementsAre("s0/1", "s256/1"));
}

struct ChecksumCase {
  int handler;
  const char* control;  // the option's text; null: no option at all
  bool caught;
  bool touched;  // the damaged file also got a new modification time
};

class CheckoutChecksumTest : public CheckoutTest,
                             public ::testing::WithParamInterface<ChecksumCase> {};

// A stream whose stored bytes changed behind the store's back is caught by the checksum
// control (on unless "false" is given), against the MD5 recorded at check-in whatever the
// file's times say, and fails alone as damaged; without the control it comes through as
// it now is.
TEST_P(CheckoutChecksumTest, CorruptedStoredBytesAreCaughtOnlyWithTheControl) {
  const ChecksumCase c = GetParam();
  const std::string bad = kro_store_test::Bytes(kChunk + 5, 4);
  Put("good", kSmall);
  Put("bad", bad);
  Put("after", kNoise);
  Corrupt("bad", c.touched);
  std::string corrupted = bad;
  corrupted[0] = static_cast<char>(corrupted[0] ^ 0x5A);
  FileSink sink(out, {"good", "bad", "after"});
  RecordingMonitor monitor;

  const HRESULT hr =
      Checkout(Ticket({"good", "bad", "after"}), sink, c.handler, &monitor, c.control);

  std::map<std::string, std::string> got;
  if (c.handler == KROZUBClient::Plain) {
    for (const char* name : {"good", "bad", "after"}) got[name] = kro_test::ReadFile(out / name);
  } else {
    got = Unpacked(sink);
  }
  EXPECT_EQ(kSmall, got["good"]);
  EXPECT_EQ(kNoise, got["after"]);
  if (c.caught) {
    EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, hr);
    EXPECT_THAT(LastError(), HasSubstr("'bad' in store " + actionUrl));
    EXPECT_THAT(LastError(), HasSubstr("checksum control: the stored bytes are damaged"));
    EXPECT_THAT(monitor.events, ::testing::Contains("PushError(bad)"));
    // No wrong bytes are left: a plain destination is emptied, an archive leaves it out.
    if (c.handler == KROZUBClient::Plain) {
      EXPECT_EQ("", got["bad"]);
    } else {
      EXPECT_EQ(0u, got.count("bad"));
    }
  } else {
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(corrupted, got["bad"]);
    EXPECT_TRUE(monitor.errors.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, CheckoutChecksumTest,
    ::testing::Values(ChecksumCase{KROZUBClient::Plain, "true", true, false},
                      ChecksumCase{KROZUBClient::Plain, nullptr, true, false},
                      ChecksumCase{KROZUBClient::Plain, "false", false, false},
                      ChecksumCase{KROZUBClient::Compressed, "TRUE", true, false},
                      ChecksumCase{KROZUBClient::Compressed, "false", false, false},
                      ChecksumCase{KROZUBClient::Plain, nullptr, true, true},
                      ChecksumCase{KROZUBClient::Plain, "false", false, true},
                      ChecksumCase{KROZUBClient::Compressed, "true", true, true}));

struct RefusedTicketCase {
  const char* label;
  std::function<KROUnicodeString(const StoreFixture&)> ticket;
};

class CheckoutRefusedTicketTest
    : public CheckoutTest,
      public ::testing::WithParamInterface<std::tuple<RefusedTicketCase, int>> {};

// A ticket the store refuses gets nothing written and E_ACCESSDENIED; the error text
// never quotes the ticket.
TEST_P(CheckoutRefusedTicketTest, NothingIsWritten) {
  const auto& [refused, handler] = GetParam();
  Put("one", kSmall);
  Put("two", kNoise);
  FileSink sink(out, {"one", "two"});
  RecordingMonitor monitor;
  const KROUnicodeString ticket = refused.ticket(*this);

  EXPECT_HR(E_ACCESSDENIED, Checkout(ticket, sink, handler, &monitor));

  EXPECT_THAT(kro_store_test::Entries(out), IsEmpty());
  EXPECT_TRUE(sink.requests.empty());
  EXPECT_FALSE(LastError().empty());
  if (!ticket.IsEmpty()) {
    EXPECT_THAT(LastError(), Not(HasSubstr(ticket.str())));
  }
  EXPECT_EQ("End", monitor.events.back());
}

INSTANTIATE_TEST_SUITE_P(
    Tickets, CheckoutRefusedTicketTest,
    ::testing::Combine(
        ::testing::Values(
            RefusedTicketCase{
                "forged",
                [](const StoreFixture& f) {
                  return f.Ticket({"one", "two"}, KROZUBOperation::Checkout, "another secret");
                }},
            RefusedTicketCase{"expired",
                              [](const StoreFixture& f) {
                                return f.Ticket({"one", "two"}, KROZUBOperation::Checkout, kSecret,
                                                std::time(nullptr) - 1);
                              }},
            RefusedTicketCase{"checkin",
                              [](const StoreFixture& f) {
                                return f.Ticket({"one", "two"}, KROZUBOperation::Checkin);
                              }},
            RefusedTicketCase{
                "garbage", [](const StoreFixture&) { return KROUnicodeString("not-a-ticket"); }}),
        ::testing::Values(KROZUBClient::Plain, KROZUBClient::Compressed)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).label) +
             (std::get<1>(test.param) ? "_zip" : "_plain");
    });

class CheckoutHandlerTest : public CheckoutTest, public ::testing::WithParamInterface<int> {};

// A stream missing from the store fails alone; the others still arrive.
TEST_P(CheckoutHandlerTest, MissingStreamFailsAloneAndTheOthersArrive) {
  Put("first", kSmall);
  Put("last", kBig);
  FileSink sink(out, {"first", "absent", "last"});
  RecordingMonitor monitor;

  EXPECT_HR(STG_E_FILENOTFOUND,
            Checkout(Ticket({"first", "absent", "last"}), sink, GetParam(), &monitor));

  std::map<std::string, std::string> got;
  if (GetParam() == KROZUBClient::Plain) {
    got["first"] = kro_test::ReadFile(out / "first");
    got["last"] = kro_test::ReadFile(out / "last");
    EXPECT_FALSE(fs::exists(out / "absent"));
  } else {
    got = Unpacked(sink);
    EXPECT_EQ(2u, got.size());
  }
  EXPECT_EQ(kSmall, got["first"]);
  EXPECT_EQ(kBig, got["last"]);
  EXPECT_THAT(monitor.events, ::testing::Contains("PushError(absent)"));
  EXPECT_THAT(LastError(), HasSubstr("absent"));
}

// A destination that cannot be written fails its stream with the system's code.
TEST_P(CheckoutHandlerTest, ReadOnlyDestinationFailsTheStream) {
  kro_store_test::ScopedTmpfs fs("size=1m");
  KRO_REQUIRE_TMPFS(fs);
  ASSERT_TRUE(fs.RemountReadOnly());
  Put("one", kSmall);
  FileSink sink(fs.path(), {"one"});
  EXPECT_HR(STG_E_ACCESSDENIED, Checkout(Ticket({"one"}), sink, GetParam()));
  EXPECT_THAT(LastError(), HasSubstr("one"));
}

INSTANTIATE_TEST_SUITE_P(Handlers, CheckoutHandlerTest,
                         ::testing::Values(KROZUBClient::Plain, KROZUBClient::Compressed));

struct WordsCase {
  const char* label;
  const char* mount;  // tmpfs options for a destination file system of its own, or null
  bool readOnly;      // that file system is read-only
  bool stored;        // else the stream is missing from the store
  bool damaged;       // its stored bytes changed behind the store's back
  HRESULT code;
  const char* words;  // what the client's error text says
};

class CheckoutWordsTest : public CheckoutTest,
                          public ::testing::WithParamInterface<std::tuple<WordsCase, int>> {};

// A failed stream's error text says in words what went wrong, with a hint only where the
// user can act on it, never a bare result code.
TEST_P(CheckoutWordsTest, TheErrorTextSaysWhatWentWrongInWords) {
  const auto& [c, handler] = GetParam();
  std::optional<kro_store_test::ScopedTmpfs> disk;
  fs::path destination = out;
  if (c.mount) {
    disk.emplace(c.mount);
    KRO_REQUIRE_TMPFS(*disk);
    if (c.readOnly) {
      ASSERT_TRUE(disk->RemountReadOnly());
    }
    destination = disk->path();
  }
  if (c.stored) Put("one", kBig);
  if (c.damaged) Corrupt("one");
  FileSink sink(destination, {"one"});

  EXPECT_HR(c.code, Checkout(Ticket({"one"}), sink, handler));

  EXPECT_THAT(LastError(), ::testing::ContainsRegex("stream '?one'?"));
  EXPECT_THAT(LastError(), HasSubstr(c.words));
  EXPECT_THAT(LastError(), Not(::testing::ContainsRegex("0x[0-9A-Fa-f]{8}")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CheckoutWordsTest,
    ::testing::Combine(
        ::testing::Values(
            WordsCase{"FullDisk", "size=64k", false, true, false, STG_E_MEDIUMFULL,
                      "disk full (no space left, or the quota is reached); free some space and try "
                      "again"},
            WordsCase{"ReadOnlyDisk", "size=64k", true, true, false, STG_E_ACCESSDENIED,
                      "permission denied (read-only or not permitted); check the permissions"},
            WordsCase{"MissingStream", nullptr, false, false, false, STG_E_FILENOTFOUND,
                      "not found (a file, folder or store is missing)"},
            WordsCase{"DamagedStream", nullptr, false, true, true, KRO_E_ZUB_STREAM_DAMAGED,
                      "the stored bytes are damaged"}),
        ::testing::Values(KROZUBClient::Plain, KROZUBClient::Compressed)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).label) +
             (std::get<1>(test.param) ? "_zip" : "_plain");
    });

TEST_F(CheckoutTest, UnknownHandlerIsRefused) {
  Put("one", kSmall);
  FileSink sink(out, {"one"});
  RecordingMonitor monitor;
  EXPECT_HR(E_INVALIDARG, Checkout(Ticket({"one"}), sink, 7, &monitor));
  EXPECT_THAT(monitor.events,
              ElementsAre("Start(" + std::to_string(kSmall.size()) + ",1)", "PushError()", "End"));
  EXPECT_THAT(kro_store_test::Entries(out), IsEmpty());
}

TEST_F(CheckoutTest, ListedNamesKeepsTheTicketOrderWithoutRepeats) {
  std::vector<KROUnicodeString> names;
  ASSERT_HR(S_OK, KROZUBTicket::ListedNames(Ticket({"b", "a", "b", "c"}), names));
  EXPECT_THAT(names,
              ElementsAre(KROUnicodeString("b"), KROUnicodeString("a"), KROUnicodeString("c")));
  EXPECT_HR(E_ACCESSDENIED, KROZUBTicket::ListedNames("no ticket", names));
  EXPECT_EQ(3u, names.size());
}

// Two threads fail on the same connection string at once: each reads the text of its own
// call's failure, and a thread that made no call reads none.
TEST_F(CheckoutTest, EachThreadReadsTheFailureOfItsOwnCall) {
  std::latch failed(2);
  std::string seen[2];
  const char* missing[2] = {"alpha_missing", "beta_missing"};
  const auto run = [&](int k) {
    FileSink sink(out, {});
    const HRESULT hr = Checkout(Ticket({missing[k]}), sink, KROZUBClient::Plain);
    EXPECT_HR(STG_E_FILENOTFOUND, hr);
    failed.arrive_and_wait();  // both failures are recorded before either is read
    seen[k] = LastError();
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  EXPECT_THAT(seen[0], AllOf(HasSubstr(missing[0]), Not(HasSubstr(missing[1]))));
  EXPECT_THAT(seen[1], AllOf(HasSubstr(missing[1]), Not(HasSubstr(missing[0]))));
  EXPECT_EQ("", LastError()) << "the test's own thread made no call";
}

}  // namespace
