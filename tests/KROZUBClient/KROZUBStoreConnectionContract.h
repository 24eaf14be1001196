// The promises every store connection keeps (KROZUBStoreConnection.h), as parameterized
// tests over ConnectionKind. A test program includes this once and instantiates them for
// its kinds with KRO_CONNECTION_CONTRACT_SUITE(testing::Values(kind, ...)); the program
// defines KRO_STORED_PROGRAM when a kind serves its store by kro-stored.
#pragma once

#include <openssl/sha.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "KROHex.h"
#include "KROStoreServerProcess.h"
#include "KROThreadError.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace kro_connection_contract {

using kro_store_test::Bytes;
using kro_store_test::Md5Of;
using testing::HasSubstr;
using testing::Not;

// The fixture puts this secret in the environment for the store Main, and Ticket signs with it by
// default, so the two must stay the same. The Forged case signs with "guess" instead and has to be
// refused.
constexpr const char* kSecret = "connection-test-secret-5e6f7a8b9c";

// Whole seconds since the epoch, the scale of the expiry given to a ticket: Now() + 600 is ten
// minutes ahead, Now() - 1 has already passed.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A new, empty store: its action URL and what keeps it served (a server process, if any).
struct NewStore {
  // The address before configuration. Tests use the fixture's url, which is what ConfigureUrl
  // returns for this one.
  std::string url;
  // Null for the in-process kinds. As shared_ptr<void> it hides the type of what it holds but
  // still destroys it properly when the last copy goes, so a NewStore must live as long as its
  // store is used.
  std::shared_ptr<void> keeper;
};

// The parameter of the suite. Its name becomes the last part of each test's name, so googletest
// needs it to be unique among the kinds and made of letters, digits and underscores.
struct ConnectionKind {
  const char* name;
  // A new, empty store "Main" whose data (if any) lives under root.
  std::function<NewStore(const std::filesystem::path& root)> newStore;
};

// Found by googletest through the namespace of ConnectionKind. Without it a failing test would
// print the parameter as raw bytes.
void PrintTo(const ConnectionKind& kind, std::ostream* os) { *os << kind.name; }

// A kro-stored serving the store "Main" described by store (its name is added) under
// root, with the staging root root/staging (the adoption case stages there), this host
// known to it by a credential of its own.
struct ServedStore {
  // Declared before server, so the variable is set before the process starts and is restored only
  // after the process object is destroyed. The part after the colon must be the token whose digest
  // ServeByKroStored writes to the settings.
  kro_test::ScopedEnv credential{"KRO_STORE_CREDENTIAL", "ws1:contract-token"};
  std::unique_ptr<kro_test::StoreServerProcess> server;
};

// Takes store by value because it adds the name and the staging root to it; the caller supplies
// the rest, such as the backend. Returns the URL of the store on the started server, with the
// server itself as keeper.
inline NewStore ServeByKroStored(const std::filesystem::path& root, nlohmann::json store) {
  std::filesystem::create_directories(root / "staging");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const std::string token = "contract-token";
  // The settings carry only the SHA-256 of the token, in lower-case hex, while the client side
  // holds the token in plain form. If the token here and the one in ServedStore differ, the host
  // is not recognized.
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  store["name"] = "Main";
  store["stagingRoot"] = (root / "staging").string();
  // Port 0 lets the system pick a free port, so test programs can run side by side. The real port
  // is known only from Url() after the start.
  const nlohmann::json settings = {
      {"listen", {{"address", "127.0.0.1"}, {"port", 0}}},
      {"threads", 4},
      {"hosts",
       {{{"name", "ws1"},
         {"tokenSha256", KROHex::Encode(digest, sizeof digest, KROHexCase::Lower)}}}},
      {"stores", {store}},
      {"limits", {{"stopGraceSeconds", 2}}},
      {"log", (root / "server.log").string()}};
  auto served = std::make_shared<ServedStore>();
  served->server =
      std::make_unique<kro_test::StoreServerProcess>(KRO_STORED_PROGRAM, root, settings.dump());
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. When the server
  // gives no URL, its output is shown as the reason and the tests that follow fail on the useless
  // address.
  EXPECT_FALSE(served->server->Url().empty()) << kro_test::ReadFile(root / "server.out");
  return NewStore{served->server->Url() + "/stores/Main", served};
}

// googletest builds a new fixture for each test, so each starts with an empty store. The order of
// the members matters: each initializer uses those above it, and destruction runs backwards, so
// the store and its keeper go before the environment and the directory they depend on.
class ConnectionContract : public testing::TestWithParam<ConnectionKind> {
 public:
  kro_test::TempDir root;
  kro_store_test::IsolatedStores isolated;
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  const NewStore store = GetParam().newStore(root.path());
  // Tickets are issued for this URL and refusals must quote it, so tests use it rather than
  // store.url.
  const std::string url = isolated.ConfigureUrl("Main", store.url);

  // The defaults give a ticket the store accepts for names and operation. The later parameters let
  // a refusal case spoil one thing at a time: the expiry, the signature or the store's URL. An
  // empty forUrl stands for the fixture's own url.
  KROUnicodeString Ticket(const std::vector<std::string>& names, KROZUBOperation operation,
                          std::int64_t expires = Now() + 600, const char* signedWith = kSecret,
                          const std::string& forUrl = {}) const {
    std::vector<KROUnicodeString> list(names.begin(), names.end());
    return KROZUBTicket::Issue(KROUnicodeString("Main"), signedWith,
                               KROUnicodeString(forUrl.empty() ? url : forUrl), operation, list,
                               expires);
  }
  // Expects S_OK whatever the ticket is, even an empty or expired one: opening does not judge the
  // ticket, the operations do. The staging root matters only to AdoptFile. After a failed open the
  // result may be null, and the test is already marked as failed.
  std::unique_ptr<KROZUBStoreConnection> Open(const KROUnicodeString& ticket,
                                              std::string stagingRoot = {}) const {
    std::unique_ptr<KROZUBStoreConnection> connection;
    EXPECT_HR(S_OK, KROZUBStoreConnections::Open(
                        {KROUnicodeString(url), ticket, std::move(stagingRoot)}, connection))
        << KROThreadError::Text().str();
    return connection;
  }
  // Tests often write *Checkin(...) inside a call. The temporary connection then lives until the
  // end of that full expression, which is long enough for one Put or Read.
  std::unique_ptr<KROZUBStoreConnection> Checkin(const std::vector<std::string>& names) const {
    return Open(Ticket(names, KROZUBOperation::Checkin));
  }
  std::unique_ptr<KROZUBStoreConnection> Checkout(const std::vector<std::string>& names) const {
    return Open(Ticket(names, KROZUBOperation::Checkout));
  }
};

// Sends bytes in pieces of at most 7000 and then commits with the total size and MD5. For 100000
// bytes that is 14 full pieces and one of 2000; for an empty string there is no Write at all, only
// the Commit. The first failing piece ends it without a Commit.
HRESULT Write(KROZUBStreamWriter& writer, const std::string& bytes,
              KROZUBStreamInfo* stored = nullptr) {
  for (std::size_t at = 0; at < bytes.size(); at += 7000) {
    if (const HRESULT hr =
            writer.Write(bytes.data() + at, std::min<std::size_t>(7000, bytes.size() - at));
        FAILED(hr)) {
      return hr;
    }
  }
  // Commit is given somewhere to put its answer even when the caller passed no stored.
  KROZUBStreamInfo ignored;
  return writer.Commit({bytes.size(), Md5Of(bytes)}, stored ? *stored : ignored);
}

// Announces size and MD5 before any byte is sent. A store may refuse at BeginPut or later in
// Write, and either code reaches the caller; the writer is touched only once BeginPut has
// succeeded.
HRESULT Put(KROZUBStoreConnection& connection, const std::string& name, const std::string& bytes) {
  std::unique_ptr<KROZUBStreamWriter> writer;
  const HRESULT hr =
      connection.BeginPut({KROUnicodeString(name), bytes.size(), Md5Of(bytes), {}}, writer);
  return FAILED(hr) ? hr : Write(*writer, bytes);
}

// The bytes of range of name (the whole stream without range), or "<failed>".
std::string Read(KROZUBStoreConnection& connection, const std::string& name,
                 const KROZUBByteRange* range = nullptr) {
  std::unique_ptr<KROZUBStreamReader> reader;
  // A failure comes back as text so that callers can compare it like content. It also hides the
  // code, so tests that care about the code call Get themselves.
  if (FAILED(connection.Get(KROUnicodeString(name), range, reader))) return "<failed>";
  std::string bytes;
  // Smaller than most streams here and unlike the 7000 of Write, so reads do not line up with the
  // pieces that were written.
  char buffer[3000];
  for (;;) {
    std::size_t got = 0;
    if (FAILED(reader->Read(buffer, sizeof buffer, &got))) return "<failed>";
    // Success with zero bytes is the end of the stream. A short read is not the end, which is why
    // got, not the buffer's size, is appended.
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

TEST_P(ConnectionContract, PutStreamsComeBackWholeAndInRanges) {
  const std::string bytes = Bytes(100000, 1);
  ASSERT_HR(S_OK, Put(*Checkin({"doc_1"}), "doc_1", bytes));
  auto reader = Checkout({"doc_1"});
  EXPECT_TRUE(Read(*reader, "doc_1") == bytes);

  struct RangeCase {
    std::uint64_t offset, length;
    std::size_t from, count;  // what comes back
  };
  // A range is cut at the end of the stream: 99990+1000 gives the last 10 bytes, and 100000+5,
  // starting exactly at the end, gives none but still succeeds. The default length of
  // KROZUBByteRange means the rest, here 50000 bytes from 50000.
  for (const RangeCase& c : {RangeCase{0, 10, 0, 10}, RangeCase{4096, 5000, 4096, 5000},
                             RangeCase{99990, 1000, 99990, 10}, RangeCase{100000, 5, 100000, 0},
                             RangeCase{50000, KROZUBByteRange{}.length, 50000, 50000}}) {
    const KROZUBByteRange range{c.offset, c.length};
    std::unique_ptr<KROZUBStreamReader> ranged;
    ASSERT_HR(S_OK, reader->Get(KROUnicodeString("doc_1"), &range, ranged));
    // Even for a 10-byte range the reader reports 100000, so a caller must not take Info().size as
    // the number of bytes to come.
    EXPECT_EQ(bytes.size(), ranged->Info().size) << "Info() is the whole stream's";
    EXPECT_TRUE(Read(*reader, "doc_1", &range) == bytes.substr(c.from, c.count))
        << c.offset << "+" << c.length;
  }
}

// Covers the empty stream, a single byte, both sides of 65536 and a stream just over 3 MiB, with
// the MD5 given early or late. All cases write the same name, so from the second on each also
// replaces the stream before it.
TEST_P(ConnectionContract, StreamsOfEverySizeComeBackWhole) {
  struct SizeCase {
    std::size_t size;
    bool md5First;  // the MD5 is known at BeginPut, else only at Commit
  };
  for (const SizeCase& c :
       {SizeCase{0, true}, SizeCase{1, false}, SizeCase{65536, false}, SizeCase{65537, true},
        SizeCase{65537, false}, SizeCase{(3u << 20) + 5, true}, SizeCase{(3u << 20) + 5, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + (c.md5First ? " md5 first" : " md5 at the end"));
    const std::string bytes = Bytes(c.size, static_cast<unsigned>(c.size % 251));
    auto connection = Checkin({"sized_1"});
    std::unique_ptr<KROZUBStreamWriter> writer;
    // With nullopt the store learns only the size here; Write still passes the MD5 to Commit, so
    // both ways must end in the same stored stream.
    ASSERT_HR(S_OK,
              connection->BeginPut({KROUnicodeString("sized_1"),
                                    bytes.size(),
                                    c.md5First ? std::optional<KROMD5>(Md5Of(bytes)) : std::nullopt,
                                    {}},
                                   writer));
    KROZUBStreamInfo stored;
    ASSERT_HR(S_OK, Write(*writer, bytes, &stored)) << KROThreadError::Text().str();
    EXPECT_EQ(bytes.size(), stored.size);
    EXPECT_TRUE(Read(*Checkout({"sized_1"}), "sized_1") == bytes);
  }
}

// Each stream of a batch is committed twice over: its own Commit finishes its bytes, and only the
// batch's Commit makes them readable. One name already exists and one is new, so both replacing
// and adding are seen.
TEST_P(ConnectionContract, BatchStreamsAreVisibleOnlyAfterTheBatchCommit) {
  const std::string a = Bytes(30000, 2), b = Bytes(1, 3), old = Bytes(500, 4);
  ASSERT_HR(S_OK, Put(*Checkin({"a_1"}), "a_1", old));
  auto connection = Checkin({"a_1", "b_2"});
  std::unique_ptr<KROZUBConnectionBatch> batch;
  ASSERT_HR(S_OK, connection->BeginBatch(batch));
  for (const auto& [name, bytes] : {std::pair{"a_1", a}, std::pair{"b_2", b}}) {
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK,
              batch->BeginPut({KROUnicodeString(name), bytes.size(), std::nullopt, {}}, writer));
    KROZUBStreamInfo stored;
    ASSERT_HR(S_OK, Write(*writer, bytes, &stored));
    // The stream's own Commit already reports its MD5, although nothing of the batch can be read
    // yet.
    EXPECT_TRUE(stored.md5 == Md5Of(bytes));
  }
  // The same connection reads before and after the batch commit, so it must not go on answering
  // from what it saw first.
  auto reader = Checkout({"a_1", "b_2"});
  EXPECT_TRUE(Read(*reader, "a_1") == old) << "nothing of the batch before its Commit";
  EXPECT_EQ("<failed>", Read(*reader, "b_2"));

  std::vector<KROZUBBatchResult> results;
  ASSERT_HR(S_OK, batch->Commit(results));
  // One result for each stream, in the order in which the streams were begun.
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ("a_1", results[0].name.str());
  EXPECT_TRUE(results[0].info.md5 == Md5Of(a));
  EXPECT_EQ("b_2", results[1].name.str());
  EXPECT_TRUE(Read(*reader, "a_1") == a);
  EXPECT_TRUE(Read(*reader, "b_2") == b);
}

// The call as a whole succeeds although two names do not; each entry has its own code, in the
// order asked. The name given twice gets two entries, so a caller can match answers to names by
// position.
TEST_P(ConnectionContract, StatAnswersEveryNameWithoutATicket) {
  const std::string bytes = Bytes(777, 5);
  ASSERT_HR(S_OK, Put(*Checkin({"here_1"}), "here_1", bytes));
  auto connection = Open(KROUnicodeString());
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, connection->Stat({KROUnicodeString("absent_1"), KROUnicodeString("here_1"),
                                    KROUnicodeString("../up"), KROUnicodeString("here_1")},
                                   entries));
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ("absent_1", entries[0].name.str());
  EXPECT_HR(STG_E_FILENOTFOUND, entries[0].result);
  EXPECT_HR(S_OK, entries[1].result);
  EXPECT_EQ(bytes.size(), entries[1].info.size);
  EXPECT_TRUE(entries[1].info.md5 == Md5Of(bytes));
  // A malformed name is told apart from an absent one and does not spoil the entries beside it.
  EXPECT_HR(E_INVALIDARG, entries[2].result);
  EXPECT_HR(S_OK, entries[3].result);
}

// Tickets a store refuses; each refusal names the store, never quotes the ticket and
// changes nothing.
enum class Attempt { Put, Get, Remove };

// The ticket is made by a function because it depends on the running fixture's url and on the
// time, neither of which is known apart from a test.
struct Refusal {
  const char* label;
  std::function<KROUnicodeString(const ConnectionContract&)> ticket;
  Attempt attempt;
};

TEST_P(ConnectionContract, RefusedTicketsTouchNothingAndSayWhichStore) {
  const std::string bytes = Bytes(100, 6);
  ASSERT_HR(S_OK, Put(*Checkin({"s_1"}), "s_1", bytes));
  // Returns a function that remembers the operation, for the cases whose ticket is in order except
  // that it allows a different operation from the one attempted.
  const auto ticketOf = [](KROZUBOperation operation) {
    return [operation](const ConnectionContract& t) { return t.Ticket({"s_1"}, operation); };
  };
  // Apart from NoTicket, each case departs from an acceptable ticket in one respect only, so a
  // check that is dropped from a store shows up under its own label.
  const std::vector<Refusal> refusals = {
      {"NoTicket", [](const auto&) { return KROUnicodeString(); }, Attempt::Put},
      {"CheckoutTicketForAPut", ticketOf(KROZUBOperation::Checkout), Attempt::Put},
      {"NameNotListed",
       [](const auto& t) { return t.Ticket({"other_1"}, KROZUBOperation::Checkin); }, Attempt::Put},
      {"Expired",
       [](const auto& t) { return t.Ticket({"s_1"}, KROZUBOperation::Checkin, Now() - 1); },
       Attempt::Put},
      {"Forged",
       [](const auto& t) {
         return t.Ticket({"s_1"}, KROZUBOperation::Checkin, Now() + 600, "guess");
       },
       Attempt::Put},
      {"OtherStore",
       [](const auto& t) {
         return t.Ticket({"s_1"}, KROZUBOperation::Checkin, Now() + 600, kSecret, "file:///x");
       },
       Attempt::Put},
      {"CheckinTicketForAGet", ticketOf(KROZUBOperation::Checkin), Attempt::Get},
      {"GetNameNotListed",
       [](const auto& t) { return t.Ticket({"other_1"}, KROZUBOperation::Checkout); },
       Attempt::Get},
      {"RemoveTicketForAPut", ticketOf(KROZUBOperation::Remove), Attempt::Put},
      {"RemoveTicketForAGet", ticketOf(KROZUBOperation::Remove), Attempt::Get},
      {"CheckinTicketForARemove", ticketOf(KROZUBOperation::Checkin), Attempt::Remove},
      {"CheckoutTicketForARemove", ticketOf(KROZUBOperation::Checkout), Attempt::Remove},
      {"RemoveNameNotListed",
       [](const auto& t) { return t.Ticket({"other_1"}, KROZUBOperation::Remove); },
       Attempt::Remove},
      {"ExpiredRemove",
       [](const auto& t) { return t.Ticket({"s_1"}, KROZUBOperation::Remove, Now() - 1); },
       Attempt::Remove},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    const KROUnicodeString ticket = refusal.ticket(*this);
    auto connection = Open(ticket);
    ASSERT_NE(nullptr, connection);
    HRESULT hr = S_OK;
    switch (refusal.attempt) {
      // The refused Put carries other bytes than the stored ones (seed 7 against 6), so a write
      // that slipped through would be seen by the read at the end of the loop.
      case Attempt::Put: hr = Put(*connection, "s_1", Bytes(100, 7)); break;
      case Attempt::Get: {
        std::unique_ptr<KROZUBStreamReader> reader;
        hr = connection->Get(KROUnicodeString("s_1"), nullptr, reader);
        // A refused Get must leave no reader behind, not just return a failure.
        EXPECT_EQ(nullptr, reader);
        break;
      }
      case Attempt::Remove: hr = connection->Remove(KROUnicodeString("s_1")); break;
    }
    EXPECT_HR(E_ACCESSDENIED, hr);
    // The thread's error is looked at before the next connection is used, since later calls on
    // this thread may replace it.
    EXPECT_HR(E_ACCESSDENIED, KROThreadError::Code());
    EXPECT_THAT(KROThreadError::Text().str(), HasSubstr(url));
    // Each string contains the empty string, so for the NoTicket case the check below would fail
    // whatever the text says.
    if (!ticket.IsEmpty()) {
      EXPECT_THAT(KROThreadError::Text().str(), Not(HasSubstr(ticket.str())));
    }
    EXPECT_TRUE(Read(*Checkout({"s_1"}), "s_1") == bytes);
  }
}

TEST_P(ConnectionContract, RemovedStreamIsGoneAndItsNameFreeAgain) {
  ASSERT_HR(S_OK, Put(*Checkin({"gone_1", "kept_1"}), "gone_1", Bytes(3000, 8)));
  ASSERT_HR(S_OK, Put(*Checkin({"kept_1"}), "kept_1", Bytes(50, 9)));
  // The ticket lists even the malformed name, so the E_INVALIDARG below comes from the name itself
  // and not from a missing permission.
  auto remover = Open(Ticket({"gone_1", "absent_1", "../up"}, KROZUBOperation::Remove));
  EXPECT_HR(S_OK, remover->Remove(KROUnicodeString("gone_1"))) << KROThreadError::Text().str();
  // Removing twice is not quietly accepted: the second call reports that the stream is not there.
  EXPECT_HR(STG_E_FILENOTFOUND, remover->Remove(KROUnicodeString("gone_1")));
  EXPECT_HR(STG_E_FILENOTFOUND, remover->Remove(KROUnicodeString("absent_1")));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("absent_1"));
  EXPECT_HR(E_INVALIDARG, remover->Remove(KROUnicodeString("../up")));
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, remover->Stat({KROUnicodeString("gone_1"), KROUnicodeString("kept_1")}, entries));
  EXPECT_HR(STG_E_FILENOTFOUND, entries.at(0).result);
  EXPECT_HR(S_OK, entries.at(1).result);
  // Much shorter than the 3000 bytes removed, so anything left of the old stream would make the
  // comparison fail.
  const std::string again = Bytes(20, 10);
  ASSERT_HR(S_OK, Put(*Checkin({"gone_1"}), "gone_1", again));
  EXPECT_TRUE(Read(*Checkout({"gone_1"}), "gone_1") == again);
}

// Many removed in one call: each name answered in its place with its own code and, on
// failure, words naming it; a name the ticket does not list is refused alone.
TEST_P(ConnectionContract, ManyRemovedInOneCallEachAnsweredInItsPlace) {
  for (const char* name : {"gone_1", "gone_2", "kept_1"})
    ASSERT_HR(S_OK, Put(*Checkin({name}), name, Bytes(700, 3)));
  // kept_1 is left out on purpose: it exists, so only the ticket can be the reason it is refused.
  auto remover = Open(Ticket({"gone_1", "gone_2", "absent_1"}, KROZUBOperation::Remove));
  // The refused and the absent name stand between two removable ones, so gone_2 shows that the
  // work goes on after a failure.
  const std::vector<KROUnicodeString> names = {
      KROUnicodeString("gone_1"), KROUnicodeString("kept_1"), KROUnicodeString("absent_1"),
      KROUnicodeString("gone_2")};
  std::vector<KROZUBRemoveResult> results;
  // S_OK says that each name was answered, not that each was removed; the caller has to look at
  // the single results.
  ASSERT_HR(S_OK, remover->RemoveMany(names, results)) << KROThreadError::Text().str();
  ASSERT_EQ(names.size(), results.size());
  EXPECT_HR(S_OK, results[0].result);
  EXPECT_HR(E_ACCESSDENIED, results[1].result);
  EXPECT_THAT(results[1].text.str(), HasSubstr("kept_1"));
  EXPECT_HR(STG_E_FILENOTFOUND, results[2].result);
  EXPECT_THAT(results[2].text.str(), HasSubstr("absent_1"));
  EXPECT_HR(S_OK, results[3].result);
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, remover->Stat(names, entries));
  EXPECT_HR(STG_E_FILENOTFOUND, entries.at(0).result);
  EXPECT_HR(S_OK, entries.at(1).result) << "a name the ticket does not list stays";
  EXPECT_HR(STG_E_FILENOTFOUND, entries.at(3).result);
}

// A connection may lack LocalPath or AdoptFile, but then it must answer KRO_E_ZUB_NOT_SUPPORTED
// and leave everything as it was. Any other code, even another success code, lands in the else
// branch and fails.
TEST_P(ConnectionContract, OptionalCapabilitiesWorkOrAnswerNotSupported) {
  const std::string bytes = Bytes(5000, 8), staged = Bytes(9000, 9);
  ASSERT_HR(S_OK, Put(*Checkin({"kept_1"}), "kept_1", bytes));
  KROUnicodeString path;
  const HRESULT local = Checkout({"kept_1"})->LocalPath(KROUnicodeString("kept_1"), path);
  if (local == S_OK) {
    EXPECT_TRUE(kro_test::ReadFile(path.str()) == bytes);
  } else {
    EXPECT_HR(KRO_E_ZUB_NOT_SUPPORTED, local);
    EXPECT_TRUE(path.IsEmpty());
  }

  // The same directory that ServeByKroStored names as the server's staging root, so client and
  // server look for the file in one place.
  const std::filesystem::path staging = root.path() / "staging";
  std::filesystem::create_directories(staging);
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before AdoptFile sees it.
  std::ofstream(staging / "big.bin", std::ios::binary) << staged;
  auto connection = Open(Ticket({"big_1"}, KROZUBOperation::Checkin), staging.string());
  const HRESULT adopted =
      connection->AdoptFile(KROUnicodeString("big_1"), "big.bin", staged.size());
  if (adopted == S_OK) {
    // Adoption takes the file away from staging; a refusal must leave it there, so that the caller
    // can still send it another way.
    EXPECT_FALSE(std::filesystem::exists(staging / "big.bin"));
    EXPECT_TRUE(Read(*Checkout({"big_1"}), "big_1") == staged);
  } else {
    EXPECT_HR(KRO_E_ZUB_NOT_SUPPORTED, adopted);
    EXPECT_TRUE(std::filesystem::exists(staging / "big.bin"));
  }
}

TEST_P(ConnectionContract, EachThreadReadsTheReasonOfItsOwnFailure) {
  // One connection shared by threads that each ask for a stream of their own that is
  // not there, at the same time: each must read its own stream's name in its text.
  std::vector<std::string> names;
  for (int t = 0; t < 6; ++t) names.push_back("absent_" + std::to_string(t));
  // The ticket lists all six names, so the expected failure is an absent stream and not a refusal.
  auto connection = Checkout(names);
  // The threads only count, and the one assertion is made after they are joined. With six threads
  // of 300 rounds, 1800 failures are checked.
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        std::unique_ptr<KROZUBStreamReader> reader;
        const HRESULT hr = connection->Get(KROUnicodeString(names[t]), nullptr, reader);
        // The returned code, the thread's code and the thread's text must all belong to this call.
        // No name is part of another, so finding absent_3 cannot be mistaken for a different
        // thread's text.
        if (hr != STG_E_FILENOTFOUND || KROThreadError::Code() != hr ||
            KROThreadError::Text().str().find(names[t]) == std::string::npos) {
          ++mixed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, mixed.load());
}

// Two connections are shared by four threads, one for writing and one for reading. Each thread
// keeps to its own name, so what it reads must be what it has just written.
TEST_P(ConnectionContract, OneConnectionServesManyThreadsAtOnce) {
  std::vector<std::string> names;
  for (int t = 0; t < 4; ++t) names.push_back("t_" + std::to_string(t));
  auto checkin = Checkin(names);
  auto checkout = Checkout(names);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        // Size and seed change with each round and the seed also with the thread: thread 1 in
        // round 3 writes 20003 bytes from seed 103. Bytes from another thread or an earlier round
        // would therefore not match.
        const std::string bytes = Bytes(20000 + round, static_cast<unsigned>(t * 100 + round));
        if (FAILED(Put(*checkin, names[t], bytes)) || Read(*checkout, names[t]) != bytes)
          ++failures;
      }
    });
  }
  // The threads use the locals above by reference, so all must have ended before the count is read
  // and the test returns.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace kro_connection_contract

// Reopens the namespace because googletest wants the instantiation in the namespace of the
// fixture, so it must be used at global scope. Test names end in the kind's name, as in
// Connections/ConnectionContract.StreamsOfEverySizeComeBackWhole/Http. The closing static_assert
// only takes up the semicolon after the macro.
#define KRO_CONNECTION_CONTRACT_SUITE(kinds)                                         \
  namespace kro_connection_contract {                                                \
  INSTANTIATE_TEST_SUITE_P(Connections, ConnectionContract, kinds,                   \
                           [](const auto& p) { return std::string(p.param.name); }); \
  }                                                                                  \
  static_assert(true, "a use of the macro ends in ;")
