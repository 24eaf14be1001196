// The store service: the rules in front of a backend (tickets, sizes, digests) and the
// errors the calling thread reads (KROThreadError).
#include "KROZUBStoreService.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KROCountingStoreBackend.h"
#include "KROThreadError.h"
#include "KROZUBLocalStoreBackend.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"
#include "KROZUBTicketGrant.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Entries;
using kro_store_test::Md5Of;
using kro_store_test::ScopedTmpfs;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Exercises the service that stands between callers and a store backend. A ticket's text goes
// through Admit and becomes a grant; BeginPut, Get and AdoptFile check that grant for operation,
// stream name and expiry before they reach the backend, and the writer then holds the bytes to the
// announced size and digest. StoreFixture wires up an isolated store "Main" and wraps these steps,
// while some tests build the service by hand to count backend calls or leave out the staging root.
// Failures leave a text in KROThreadError, which tests read right after the failing call.
constexpr const char* kSecret = "service-test-secret-99aa88bb77cc";

// Whole seconds since the epoch, the unit in which tickets state their expiry.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A store "Main" in a directory of its own, its secret in the environment.
struct StoreFixture {
  // Members are initialised in the order declared here: isolated first, then dir, then url, which
  // needs both. Changing the order would configure the store with a path not yet constructed.
  kro_store_test::IsolatedStores isolated;
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  std::filesystem::path dir;
  KROUnicodeString url;
  std::unique_ptr<KROZUBStoreService> service;

  explicit StoreFixture(std::filesystem::path directory)
      : dir(std::move(directory)), url(isolated.Configure("Main", dir)) {
    // Files are taken in from the folder that holds the store.
    EXPECT_HR(S_OK, KROZUBStoreService::Open(url, service, dir.parent_path().string()));
  }
  // The defaults give a check-in ticket good for ten minutes. Now() is evaluated at each call that
  // leaves out expires, so the time does not run from the start of the test.
  KROUnicodeString Ticket(std::vector<std::string> names,
                          KROZUBOperation op = KROZUBOperation::Checkin,
                          std::int64_t expires = Now() + 600) const {
    std::vector<KROUnicodeString> list(names.begin(), names.end());
    return KROZUBTicket::Issue(KROUnicodeString("Main"), kSecret, url, op, list, expires);
  }
  // What the service grants ticket (a grant that refuses everything for a bad one).
  std::shared_ptr<const KROZUBTicketGrant> Grant(const KROUnicodeString& ticket) const {
    std::shared_ptr<const KROZUBTicketGrant> grant;
    // Admit returns S_OK for a bad ticket too. The refusal comes when the grant is used, where the
    // operation and the stream are known and can be named in the error.
    EXPECT_HR(S_OK, service->Admit(ticket, grant));
    return grant;
  }
  HRESULT BeginPut(const KROUnicodeString& ticket, const std::string& name, std::uint64_t size,
                   const KROMD5* digest, std::unique_ptr<KROZUBStreamWriter>& writer,
                   KROZUBStoreBatch* batch = nullptr) const {
    // The grant is a temporary that this helper lets go of when the statement ends, while writer
    // goes on being used by the caller. A null digest means that none is announced.
    return service->BeginPut(*Grant(ticket), KROUnicodeString(name), size, digest,
                             KROZUBTransferEncoding::Identity, writer, batch);
  }
  // The digest is announced at the start and given again at the commit, so both checks of the
  // writer take part.
  HRESULT Put(const KROUnicodeString& ticket, const std::string& name, const std::string& bytes) {
    std::unique_ptr<KROZUBStreamWriter> writer;
    const KROMD5 digest = Md5Of(bytes);
    HRESULT hr = BeginPut(ticket, name, bytes.size(), &digest, writer);
    // Writes in pieces of 8192 bytes: 100000 bytes take 12 full pieces (98304) and a last one of
    // 1696. Empty content skips the loop and goes straight to Commit; a failed write ends the loop
    // and its code is returned.
    for (std::size_t at = 0; SUCCEEDED(hr) && at < bytes.size(); at += 8192) {
      hr = writer->Write(bytes.data() + at, std::min<std::size_t>(8192, bytes.size() - at));
    }
    if (SUCCEEDED(hr)) hr = writer->Commit({bytes.size(), digest});
    return hr;
  }
  std::string Read(const std::string& name) {
    std::unique_ptr<KROZUBStreamReader> reader;
    if (FAILED(service->Get(*Grant(Ticket({name}, KROZUBOperation::Checkout)),
                            KROUnicodeString(name), reader))) {
      return "<none>";
    }
    std::string bytes;
    char buffer[4096];
    std::size_t got = 0;
    while (SUCCEEDED(reader->Read(buffer, sizeof buffer, &got)) && got > 0)
      bytes.append(buffer, got);
    return bytes;
  }
};

struct KROZUBStoreServiceTest : testing::Test {
  // Declared before store, whose directory lies in it. It is also the parent of the store's
  // folder, and so the staging root from which AdoptFile takes files.
  kro_test::TempDir root;
  StoreFixture store{root.path() / "main"};
};

TEST_F(KROZUBStoreServiceTest, StreamsGoInWithACheckinTicketAndOutWithACheckoutTicket) {
  const std::string a = Bytes(100000, 1), b = Bytes(10, 2);
  const KROUnicodeString ticket = store.Ticket({"a_1", "b_2"});
  ASSERT_HR(S_OK, store.Put(ticket, "a_1", a));
  ASSERT_HR(S_OK, store.Put(ticket, "b_2", b));
  EXPECT_TRUE(store.Read("a_1") == a);
  EXPECT_TRUE(store.Read("b_2") == b);

  KROZUBStreamInfo info;
  // Stat takes no grant, unlike Get and BeginPut: size and digest can be asked for by name alone.
  ASSERT_HR(S_OK, store.service->Stat(KROUnicodeString("a_1"), info));
  EXPECT_EQ(a.size(), info.size);
  EXPECT_TRUE(info.md5 == Md5Of(a));
  EXPECT_HR(STG_E_FILENOTFOUND, store.service->Stat(KROUnicodeString("c_3"), info));
  // A stream lies directly in the store's folder under its own name, with no change to the name.
  EXPECT_EQ((store.dir / "a_1").string(), store.service->LocalPath(KROUnicodeString("a_1")).str());

  std::unique_ptr<KROZUBStreamReader> reader;
  // The ticket covers a_1 and has just stored it, so the operation is the one reason for the
  // refusal; reader must stay null.
  EXPECT_HR(E_ACCESSDENIED,
            store.service->Get(*store.Grant(ticket), KROUnicodeString("a_1"), reader))
      << "check-in ticket";
  EXPECT_EQ(nullptr, reader);
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("refused to read stream a_1"));
}

// Every ticket that must not let a stream in: the refusal names store and stream, never
// the ticket or the secret, and nothing at all reaches the disk.
struct RefusedTicket {
  // Serves as the test's name and as the text printed for the parameter.
  const char* title;
  // A function rather than a finished ticket, because signing needs the store's address, which
  // exists only once the test has built its fixture.
  std::function<KROUnicodeString(const StoreFixture&)> ticket;
  // A piece of the expected error, so that a case refused for some other reason does not pass.
  const char* reasonPart;
};
// GoogleTest finds this function by its signature and prints the title instead of the raw bytes of
// the struct.
void PrintTo(const RefusedTicket& c, std::ostream* os) { *os << c.title; }

class KROZUBStoreServiceRefusals : public testing::TestWithParam<RefusedTicket> {};

TEST_P(KROZUBStoreServiceRefusals, RefusedTicketsWriteNothing) {
  kro_test::TempDir root;
  StoreFixture store(root.path() / "main");
  const KROUnicodeString ticket = GetParam().ticket(store);
  std::unique_ptr<KROZUBStreamWriter> writer;
  // Size 3 and no digest are a valid announcement, so nothing but the ticket can cause the
  // refusal.
  EXPECT_HR(E_ACCESSDENIED, store.BeginPut(ticket, "s_1", 3, nullptr, writer));
  EXPECT_EQ(nullptr, writer);
  const std::string error = KROThreadError::Text().str();
  EXPECT_THAT(error, HasSubstr("refused to store stream s_1 in store " + store.url.str()));
  EXPECT_THAT(error, HasSubstr(GetParam().reasonPart));
  EXPECT_THAT(error, Not(HasSubstr(kSecret)));
  // An empty ticket is a substring of any text, so the check could not hold for it, and one as
  // short as "x.y" says little. Longer tickets must not appear in the error.
  if (ticket.GetLengthInChar() > 8) {
    EXPECT_THAT(error, Not(HasSubstr(ticket.str())));
  }

  // Lies in the staging root and has the right size, so AdoptFile could take it if the ticket
  // allowed it. It must still be there after the refusal.
  const auto staged = root.path() / "staged";
  std::ofstream(staged) << "abc";
  EXPECT_HR(E_ACCESSDENIED,
            store.service->AdoptFile(*store.Grant(ticket), KROUnicodeString("s_1"), "staged", 3));
  EXPECT_TRUE(std::filesystem::exists(staged));
  EXPECT_TRUE(Entries(store.dir).empty()) << "not even the records folder is made";
}

INSTANTIATE_TEST_SUITE_P(
    Tickets, KROZUBStoreServiceRefusals,
    testing::Values(
        RefusedTicket{"empty", [](const StoreFixture&) { return KROUnicodeString(); }, "no ticket"},
        RefusedTicket{"garbage", [](const StoreFixture&) { return KROUnicodeString("x.y"); },
                      "malformed"},
        RefusedTicket{"forged",
                      [](const StoreFixture& s) {
                        // Changes the last character to one that is sure to differ: "a" becomes
                        // "b", anything else becomes "a". The rest of the ticket stays as issued.
                        std::string text = s.Ticket({"s_1"}).str();
                        text.back() = text.back() == 'a' ? 'b' : 'a';
                        return KROUnicodeString(text);
                      },
                      "signature"},
        RefusedTicket{"expired",
                      [](const StoreFixture& s) {
                        // One second in the past, with a valid signature, so expiry is what
                        // refuses it.
                        return s.Ticket({"s_1"}, KROZUBOperation::Checkin, Now() - 1);
                      },
                      "expired"},
        RefusedTicket{
            "checkout",
            [](const StoreFixture& s) { return s.Ticket({"s_1"}, KROZUBOperation::Checkout); },
            "does not allow a check-in"},
        RefusedTicket{"other store",
                      [](const StoreFixture&) {
                        // Signed with the right name and secret but for another address, so the
                        // signature holds and the address is what refuses it.
                        return KROZUBTicket::Issue(KROUnicodeString("Main"), kSecret,
                                                   KROUnicodeString("file:///elsewhere"),
                                                   KROZUBOperation::Checkin,
                                                   {KROUnicodeString("s_1")}, Now() + 60);
                      },
                      "another store"},
        RefusedTicket{"unlisted", [](const StoreFixture& s) { return s.Ticket({"t_2"}); },
                      "does not cover stream s_1"}),
    [](const auto& p) {
      // GoogleTest allows only letters, digits and underscores in a test name, so "other store"
      // becomes "other_store".
      std::string name = p.param.title;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

TEST(KROZUBStoreServiceBackendCalls, RefusalsNeverReachTheBackendAndEachGrantedCallReachesItOnce) {
  kro_test::TempDir root;
  kro_store_test::IsolatedStores isolated;
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  const KROUnicodeString url(isolated.Configure("Main", root.path() / "main"));
  // Shared between the test and the backend: the service takes ownership of the backend, and the
  // test can still read the counts.
  auto counts = std::make_shared<kro_test::StoreCallCounts>();
  // Built directly rather than through Open, so that a counting backend can be placed around the
  // real one. The last argument is the staging root.
  KROZUBStoreService service(
      url,
      std::make_unique<kro_test::CountingStoreBackend>(
          std::make_unique<KROZUBLocalStoreBackend>((root.path() / "main").string()), counts),
      root.str());
  const auto ticket = [&](KROZUBOperation operation, const char* name) {
    return KROZUBTicket::Issue(KROUnicodeString("Main"), kSecret, url, operation,
                               {KROUnicodeString(name)}, Now() + 60);
  };
  const auto admitted = [&](const KROUnicodeString& text) {
    std::shared_ptr<const KROZUBTicketGrant> grant;
    EXPECT_HR(S_OK, service.Admit(text, grant));
    return grant;
  };
  const auto checkin = admitted(ticket(KROZUBOperation::Checkin, "s_1"));
  const auto checkout = admitted(ticket(KROZUBOperation::Checkout, "s_1"));
  std::unique_ptr<KROZUBStreamWriter> writer;
  std::unique_ptr<KROZUBStreamReader> reader;
  std::ofstream(root.path() / "staged") << "abc";

  // Five refusals follow, some for the wrong operation and some for a stream the ticket does not
  // list. The count of zero after them shows that the service judges the grant before it calls the
  // backend.
  EXPECT_HR(E_ACCESSDENIED, service.BeginPut(*checkout, KROUnicodeString("s_1"), 3, nullptr,
                                             KROZUBTransferEncoding::Identity, writer));
  EXPECT_HR(E_ACCESSDENIED, service.BeginPut(*checkin, KROUnicodeString("s_2"), 3, nullptr,
                                             KROZUBTransferEncoding::Identity, writer));
  EXPECT_HR(E_ACCESSDENIED, service.Get(*checkin, KROUnicodeString("s_1"), reader));
  EXPECT_HR(E_ACCESSDENIED, service.Get(*checkout, KROUnicodeString("s_2"), reader));
  EXPECT_HR(E_ACCESSDENIED, service.AdoptFile(*checkout, KROUnicodeString("s_1"), "staged", 3));
  EXPECT_EQ(0, counts->Total());

  ASSERT_HR(S_OK, service.BeginPut(*checkin, KROUnicodeString("s_1"), 3, nullptr,
                                   KROZUBTransferEncoding::Identity, writer));
  ASSERT_HR(S_OK, writer->Write("abc", 3));
  // No digest was announced and the default value stands for none here, so the size is what the
  // commit is held to.
  ASSERT_HR(S_OK, writer->Commit({3, KROMD5::DEFAULT_KROMD5}));
  ASSERT_HR(S_OK, service.Get(*checkout, KROUnicodeString("s_1"), reader));
  EXPECT_EQ(1, counts->Of("BeginPut", "s_1"));
  EXPECT_EQ(1, counts->Of("Get", "s_1"));
  // One BeginPut and one Get. The calls on writer do not count, as they go to the writer and not
  // to the backend.
  EXPECT_EQ(2, counts->Total());
}

// A ticket is read once; its grant still judges every stream: its names, its operation
// and, at each use, its expiry. A ticket that is not admitted refuses everything alike.
TEST_F(KROZUBStoreServiceTest, OneGrantIsCheckedForEveryStream) {
  const std::shared_ptr<const KROZUBTicketGrant> grant = store.Grant(store.Ticket({"a_1"}));
  ASSERT_NE(nullptr, grant);
  std::unique_ptr<KROZUBStreamWriter> writer;
  // All puts share the one writer variable, so a later successful BeginPut replaces the writer of
  // an earlier one.
  const auto put = [&](const char* name) {
    return store.service->BeginPut(*grant, KROUnicodeString(name), 1, nullptr,
                                   KROZUBTransferEncoding::Identity, writer);
  };
  EXPECT_HR(S_OK, put("a_1"));
  EXPECT_HR(S_OK, writer->Write("x", 1));
  EXPECT_HR(S_OK, writer->Commit({1, KROMD5::DEFAULT_KROMD5}));
  // The refusal concerns this stream alone; the same grant goes on to serve a_1 on the next put.
  EXPECT_HR(E_ACCESSDENIED, put("b_2"));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("does not cover stream b_2"));
  EXPECT_HR(S_OK, put("a_1")) << "the grant serves again";
  std::unique_ptr<KROZUBStreamReader> reader;
  EXPECT_HR(E_ACCESSDENIED, store.service->Get(*grant, KROUnicodeString("a_1"), reader));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("does not allow a checkout"));

  KROUnicodeString reason;
  // The time is passed in, so the limit can be tested without waiting: one second before expiresAt
  // is still allowed, expiresAt itself is already too late.
  EXPECT_HR(S_OK, grant->Allows(KROZUBOperation::Checkin, KROUnicodeString("a_1"),
                                grant->expiresAt - 1, reason));
  EXPECT_HR(E_ACCESSDENIED, grant->Allows(KROZUBOperation::Checkin, KROUnicodeString("a_1"),
                                          grant->expiresAt, reason));
  EXPECT_THAT(reason.str(), HasSubstr("expired"));

  // The same change of the last character as in the refused tickets, this time to look at the
  // grant that Admit makes of it.
  std::string forged = store.Ticket({"a_1"}).str();
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  const std::shared_ptr<const KROZUBTicketGrant> refused = store.Grant(KROUnicodeString(forged));
  ASSERT_NE(nullptr, refused);
  // The grant keeps the reason it was not admitted for, and gives it for either operation instead
  // of complaining about the operation.
  for (KROZUBOperation op : {KROZUBOperation::Checkin, KROZUBOperation::Checkout}) {
    EXPECT_HR(E_ACCESSDENIED, refused->Allows(op, KROUnicodeString("a_1"), Now(), reason));
    EXPECT_THAT(reason.str(), HasSubstr("signature"));
  }
}

TEST_F(KROZUBStoreServiceTest, BytesThatBetrayTheAnnouncedSizeOrDigestAreNotStored) {
  const KROUnicodeString ticket = store.Ticket({"s_1"});
  const std::string bytes = Bytes(5000, 3);
  const KROMD5 digest = Md5Of(bytes);
  std::unique_ptr<KROZUBStreamWriter> writer;

  // Announces 4999 bytes for 5000. The surplus is refused in Write already, so a sender cannot
  // fill the disk until the commit.
  ASSERT_HR(S_OK, store.BeginPut(ticket, "s_1", 4999, &digest, writer));
  EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH, writer->Write(bytes.data(), bytes.size()))
      << "more than announced";
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("size"));

  // The announced digest belongs to other content, and the commit gives none. What is compared is
  // the digest of the bytes written with the announced one.
  const KROMD5 wrong = Md5Of("other");
  ASSERT_HR(S_OK, store.BeginPut(ticket, "s_1", bytes.size(), &wrong, writer));
  ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, writer->Commit({bytes.size(), KROMD5::DEFAULT_KROMD5}));
  EXPECT_THAT(KROThreadError::Text().str(),
              HasSubstr("cannot store stream s_1 in store " + store.url.str()));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("MD5"));

  // Here the announced digest fits the bytes and the one given at the commit does not; one
  // mismatch of the two is enough.
  ASSERT_HR(S_OK, store.BeginPut(ticket, "s_1", bytes.size(), &digest, writer));
  ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, writer->Commit({bytes.size(), wrong}))
      << "announced and given disagree";

  // Only 100 bytes are written, but the commit claims all 5000. The size is judged by what was
  // written, not by what the caller says.
  ASSERT_HR(S_OK, store.BeginPut(ticket, "s_1", bytes.size(), nullptr, writer));
  ASSERT_HR(S_OK, writer->Write(bytes.data(), 100));
  EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH, writer->Commit({bytes.size(), digest}))
      << "fewer than announced";
  // Gives up the last writer before the listing below, which must show nothing of an unfinished
  // write. The earlier writers were replaced when the next put began.
  writer.reset();

  EXPECT_EQ("<none>", store.Read("s_1"));
  EXPECT_EQ((std::set<std::string>{".meta"}), Entries(store.dir));
}

TEST_F(KROZUBStoreServiceTest, AStoreThatVanishesDuringACheckinFailsThatStream) {
  const KROUnicodeString ticket = store.Ticket({"s_1", "s_2"});
  // Shows that the store worked before its folder went away, so the later failures come from the
  // removal.
  ASSERT_HR(S_OK, store.Put(ticket, "s_1", "first"));
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, store.BeginPut(ticket, "s_2", 6, nullptr, writer));
  ASSERT_HR(S_OK, writer->Write("second", 6));
  // Falls between Write and Commit: the bytes were accepted, but the name can no longer be given,
  // so Commit has to report the loss.
  std::filesystem::remove_all(store.dir);
  EXPECT_HR(KRO_E_ZUB_STORE_MISSING, writer->Commit({6, KROMD5::DEFAULT_KROMD5}));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("cannot store stream s_2"));
  EXPECT_HR(KRO_E_ZUB_STORE_MISSING, store.Put(ticket, "s_2", "second"))
      << "a vanished store is not made again";
  EXPECT_FALSE(std::filesystem::exists(store.dir));
}

// A configured store whose folder is missing (never made, or deleted: a disk not
// mounted) fails every request with words naming the store's folder, and stays missing.
TEST(KROZUBStoreServiceMissingFolder, EveryRequestFailsAndNothingIsMade) {
  // The first round never stores anything, the second stores a stream before the folder is
  // deleted; both must fail in the same way.
  for (const bool deleted : {false, true}) {
    kro_test::TempDir root;
    // Nested several levels deep, like a mount point, so that making the folder again would also
    // have to make its parents.
    const auto dir = root.path() / "mnt" / "disk" / "main";
    StoreFixture store(dir);
    if (deleted) {
      ASSERT_HR(S_OK, store.Put(store.Ticket({"s_1"}), "s_1", "first"));
    }
    // Runs in both rounds; remove_all treats a path that does not exist as no error.
    std::filesystem::remove_all(root.path() / "mnt");
    const KROUnicodeString in = store.Ticket({"s_1"}),
                           out = store.Ticket({"s_1"}, KROZUBOperation::Checkout);
    // The requests are kept as functions and run further down, so the same checks of code and text
    // apply to each. They capture by reference, which holds because they run within the same
    // round.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> requests = {
        {"put", [&] { return store.Put(in, "s_1", "again"); }},
        {"batch",
         [&] {
           std::unique_ptr<KROZUBStoreBatch> batch;
           std::unique_ptr<KROZUBStreamWriter> writer;
           HRESULT hr = store.service->BeginBatch(batch);
           // A batch may fail at either step, when it begins or when a stream joins it; both count
           // as the request failing. batch is declared before writer, so the writer is destroyed
           // first.
           return SUCCEEDED(hr) ? store.BeginPut(in, "s_1", 1, nullptr, writer, batch.get()) : hr;
         }},
        {"read",
         [&] {
           std::unique_ptr<KROZUBStreamReader> reader;
           return store.service->Get(*store.Grant(out), KROUnicodeString("s_1"), reader);
         }},
        {"describe",
         [&] {
           KROZUBStreamInfo info;
           return store.service->Stat(KROUnicodeString("s_1"), info);
         }},
        {"adopt",
         [&] {
           // The fixture's staging root is the store's parent folder, which is gone as well, yet
           // the missing store is what must be reported.
           const auto staged = root.path() / "staged";
           std::ofstream(staged) << "abc";
           return store.service->AdoptFile(*store.Grant(in), KROUnicodeString("s_1"), "staged", 3);
         }},
    };
    for (const auto& [what, request] : requests) {
      EXPECT_HR(KRO_E_ZUB_STORE_MISSING, request())
          << what << (deleted ? " (deleted)" : " (never made)");
      EXPECT_THAT(KROThreadError::Text().str(),
                  AllOf(HasSubstr(dir.string()), HasSubstr("folder does not exist")))
          << what;
    }
    // Checks the topmost folder that was removed, so a parent made along the way would be noticed
    // too.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "mnt"))
        << "a configured store is never made";
  }
}

TEST_F(KROZUBStoreServiceTest, AdoptedFilesNeedATicketAndKeepTheirBytes) {
  const auto staged = root.path() / "staged.bin";
  const std::string bytes = Bytes(30000, 4);
  std::ofstream(staged, std::ios::binary) << bytes;
  // The announced size of 1 does not fit the 30000 bytes. The file must survive this refusal, as
  // the next call adopts the same one.
  EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH,
            store.service->AdoptFile(*store.Grant(store.Ticket({"big_1"})),
                                     KROUnicodeString("big_1"), "staged.bin", 1));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("staged.bin"));
  ASSERT_HR(S_OK, store.service->AdoptFile(*store.Grant(store.Ticket({"big_1"})),
                                           KROUnicodeString("big_1"), "staged.bin", bytes.size()));
  // Adopting takes the file over: it is gone from the staging root and its bytes are read back
  // from the store.
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_TRUE(store.Read("big_1") == bytes);
}

// The store takes files in from its own staging root only; the ticket does not widen it.
TEST_F(KROZUBStoreServiceTest, AdoptedFilesComeFromTheStagingRootOnly) {
  const auto staged = root.path() / "staged.bin";
  std::ofstream(staged, std::ios::binary) << "abc";
  std::filesystem::create_symlink(staged, root.path() / "link.bin");
  // The path leads to a file that does lie in the staging root, but it is absolute; names have to
  // be relative to that root.
  EXPECT_HR(E_INVALIDARG, store.service->AdoptFile(*store.Grant(store.Ticket({"big_1"})),
                                                   KROUnicodeString("big_1"), staged.string(), 3));
  // The link and its target are both in the staging root, and it is refused all the same, because
  // links are not followed even within it.
  EXPECT_HR(E_INVALIDARG, store.service->AdoptFile(*store.Grant(store.Ticket({"big_1"})),
                                                   KROUnicodeString("big_1"), "link.bin", 3));
  EXPECT_THAT(KROThreadError::Text().str(),
              testing::AllOf(HasSubstr("link.bin"), HasSubstr(root.path().string()),
                             HasSubstr("symbolic links")));

  std::unique_ptr<KROZUBStoreService> rootless;
  // Without the third argument the service has no staging root and cannot adopt files at all. The
  // grant below comes from the other service, which serves the same store.
  ASSERT_HR(S_OK, KROZUBStoreService::Open(store.url, rootless));
  EXPECT_HR(KRO_E_ZUB_NOT_SUPPORTED,
            rootless->AdoptFile(*store.Grant(store.Ticket({"big_1"})), KROUnicodeString("big_1"),
                                "staged.bin", 3));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("no staging root"));
  EXPECT_TRUE(std::filesystem::exists(staged));
  EXPECT_TRUE(Entries(store.dir).empty()) << "nothing is stored, not even the records folder";
}

TEST(KROZUBStoreServiceOpen, OnlyServedActionUrlsOpen) {
  std::unique_ptr<KROZUBStoreService> service;
  // In turn: a relative path, a path with "..", another scheme, an empty address, and a file
  // address with a host.
  for (const char* url :
       {"file:relative", "file:///a/../b", "http://host/store", "", "file://host/x"}) {
    EXPECT_HR(E_INVALIDARG, KROZUBStoreService::Open(KROUnicodeString(url), service)) << url;
    EXPECT_EQ(nullptr, service);
  }
  // Succeeds although no such folder exists: a missing folder is no failure of Open.
  ASSERT_HR(S_OK, KROZUBStoreService::Open(KROUnicodeString("file:///nonexistent/store"), service));
  EXPECT_EQ("file:///nonexistent/store", service->ActionUrl().str());
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/store")) << "opening touches nothing";
}

TEST(KROZUBStoreServiceDisks, AFullStoreFailsWithMediumFullAndNamesTheStream) {
  ScopedTmpfs disk("size=64k");
  // Has to come before the store is set up, as the rest relies on the small disk being there.
  KRO_REQUIRE_TMPFS(disk);
  StoreFixture store(disk.path() / "main");
  const KROUnicodeString ticket = store.Ticket({"small_1", "big_2"});
  // Stored first, so the test can also show that a full disk does no harm to what the store
  // already holds.
  ASSERT_HR(S_OK, store.Put(ticket, "small_1", "small"));
  // 512 KiB is eight times the size of the disk, so running out of space does not depend on how
  // much the small stream and its record take.
  EXPECT_HR(STG_E_MEDIUMFULL, store.Put(ticket, "big_2", Bytes(512 * 1024, 5)));
  const std::string error = KROThreadError::Text().str();
  EXPECT_THAT(error, HasSubstr("cannot store stream big_2 in store " + store.url.str()));
  EXPECT_THAT(error, HasSubstr("full"));
  // What was written of big_2 before the disk filled up must be gone, or it would go on taking the
  // space.
  EXPECT_EQ((std::set<std::string>{".meta", "small_1"}), Entries(store.dir));
  EXPECT_EQ("small", store.Read("small_1"));
}

TEST(KROZUBStoreServiceDisks, AReadOnlyStoreFailsWithAccessDeniedAndNamesTheStream) {
  ScopedTmpfs disk("size=64k");
  KRO_REQUIRE_TMPFS(disk);
  StoreFixture store(disk.path() / "main");
  const KROUnicodeString ticket = store.Ticket({"a_1", "b_2"});
  ASSERT_HR(S_OK, store.Put(ticket, "a_1", "kept"));
  // Done after the first put, so the folder and one stream exist and the put that follows fails
  // for the disk alone.
  ASSERT_TRUE(disk.RemountReadOnly());
  // The storage code STG_E_ACCESSDENIED, not the E_ACCESSDENIED of a refused ticket, so a caller
  // can tell a read-only disk from a missing right.
  EXPECT_HR(STG_E_ACCESSDENIED, store.Put(ticket, "b_2", "refused"));
  const std::string error = KROThreadError::Text().str();
  EXPECT_THAT(error, HasSubstr("cannot store stream b_2 in store " + store.url.str()));
  EXPECT_THAT(error, HasSubstr("read-only"));
  // Reading must work without writing anything to the store, or it would fail on this disk.
  EXPECT_EQ("kept", store.Read("a_1"));
  EXPECT_EQ((std::set<std::string>{".meta", "a_1"}), Entries(store.dir));
}

}  // namespace
