// The checkout store lookup: which store each source is downloaded from, and the
// tickets the stores' shares get.
#include <ctime>
#include <fstream>
#include <string>

#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreCatalog.h"
#include "KROPLMxTicketServices.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreService.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

using kro_test::ScopedEnv;

// Builds a distinct source for each number, which appears both as 32 padded hex digits and in the
// file part: 500 gives a key ending in 1F4 and 'f500'. The text is at most 70 characters for any
// int, so it fits the buffer.
KROVVSUrl Source(int i) {
  char body[80];
  std::snprintf(body, sizeof body, "(%032X)SDv1(bin,'f%d',1,1,'k','m')", i, i);
  return KROVVSUrl("zub", "", KROUnicodeString(body));
}
KROVVSUrl FileTarget(int i) { return KROVVSUrl::FromFilePath("/tmp/out/f" + std::to_string(i)); }
// The largefile scheme of the target, not anything in the source, is what sends a pair to the
// large-file store.
KROVVSUrl LargeFileTarget(int i) {
  return KROVVSUrl("largefile", "", "LFInfo(work,proj/f" + std::to_string(i) + ".CATPart)");
}

// Takes the name part of the marshalled URL and drops the other two. Streams are stored and
// tickets issued under this name, so the tests must derive it the same way.
KROUnicodeString NameOf(const KROVVSUrl& url) {
  KROUnicodeString a, name, b;
  EXPECT_HR(S_OK, KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), a, name, b));
  return name;
}

struct Item {
  KROUnicodeString name, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> urlsA, urlsB;
};
// Copies the item's parts out through getValues, so that tests can read them as plain fields.
Item Values(const KROPLMxVVSURLsPerStoreItem& item) {
  Item v;
  item.getValues(v.name, v.ticket, v.actionUrl, v.urlsA, v.urlsB);
  return v;
}

// Sets up three stores, One, Two and Big, each with its own folder and secret. The end of each
// variable's name is the store's name, so the two must change together.
struct CheckoutTicketsTest : testing::Test {
  kro_store_test::IsolatedStores isolated;
  kro_test::TempDir dirs;
  ScopedEnv one{"KRO_STORE_SECRET_One", "secret-one"};
  ScopedEnv two{"KRO_STORE_SECRET_Two", "secret-two"};
  ScopedEnv big{"KRO_STORE_SECRET_Big", "secret-big"};
  void SetUp() override {
    for (const char* dir : {"one", "two", "big"})
      std::filesystem::create_directories(dirs.path() / dir);
    // Splices the temporary folders into the catalog as file URLs, which is why it is written at
    // run time. Only Big is marked as a large-file store.
    std::ofstream(isolated.settings.path() / "Stores.json")
        << R"({"stores": [{"name": "One", "actionUrl": "file://)" << (dirs.path() / "one").string()
        << R"("}, {"name": "Two", "actionUrl": "file://)" << (dirs.path() / "two").string()
        << R"("}, {"name": "Big", "actionUrl": "file://)" << (dirs.path() / "big").string()
        << R"(", "kind": "largefile"}]})";
  }
  std::vector<KROPLMxStore> Stores() {
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;
    EXPECT_HR(S_OK, KROPLMxStoreCatalog::Load(stores, error));
    return stores;
  }
  // The placement rule's ordinary store of url.
  std::string Placed(const KROVVSUrl& url) {
    // The store pointer is used while this vector is still alive, and the name is returned as a
    // string of its own.
    const std::vector<KROPLMxStore> stores = Stores();
    const KROPLMxStore* store = nullptr;
    EXPECT_HR(S_OK, KROPLMxStoreCatalog::StoreOf(stores, url, false, store));
    return store ? store->name.str() : "";
  }
  // Stores a stream of the URL's name in the named store.
  void PutIn(const std::string& storeName, const KROVVSUrl& url) {
    // Secret, folder and action URL must match those of the fixture and the catalog, or the ticket
    // issued here would not fit the store.
    const std::string secret = "secret-" + std::string(storeName == "One"   ? "one"
                                                       : storeName == "Two" ? "two"
                                                                            : "big");
    std::string dir = storeName == "One" ? "one" : storeName == "Two" ? "two" : "big";
    const std::string actionUrl = "file://" + (dirs.path() / dir).string();
    const KROUnicodeString name = NameOf(url);
    // Writing needs a ticket too: this one is for Checkin, covers only this name and is valid for
    // 60 seconds.
    const KROUnicodeString ticket = KROZUBTicket::Issue(
        storeName, secret, actionUrl, KROZUBOperation::Checkin, {name}, std::time(nullptr) + 60);
    std::unique_ptr<KROZUBStoreConnection> store;
    // A failed ASSERT returns only from PutIn, so the calling test goes on and fails later at its
    // own checks.
    ASSERT_HR(S_OK, KROZUBStoreConnections::Open({actionUrl, ticket, {}}, store));
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK,
              store->BeginPut({name, 1, std::nullopt, KROZUBTransferEncoding::Identity}, writer));
    ASSERT_HR(S_OK, writer->Write("x", 1));
    KROZUBStreamInfo info;
    // Matches the size given to BeginPut and the single byte written.
    info.size = 1;
    info.md5 = KROMD5::DEFAULT_KROMD5;
    ASSERT_HR(S_OK, writer->Commit(info));
  }
};

// A stream kept in an ordinary store that the placement rule would not choose is found
// there; a stream stored nowhere goes to the placement rule's store; a large-file target
// sends its source to the large-file store. Each item pairs sources and targets in
// request order and carries a checkout ticket for exactly its names.
TEST_F(CheckoutTicketsTest, FindsTheStoreThatHoldsEachStream) {
  // A source the rule places in One, but stored in Two.
  int moved = 0;
  while (Placed(Source(moved)) != "One") ++moved;
  // The rule says One but the stream lies in Two, so following the rule alone would give the wrong
  // store for this source.
  PutIn("Two", Source(moved));
  // Starts one past moved so that the sources differ. The rule places both in One, which leaves
  // the stored stream as the only reason for them to end up in different stores.
  int unstored = moved + 1;
  while (Placed(Source(unstored)) != "One") ++unstored;

  KROOmxArray<KROVVSUrl> sources, targets;
  sources.Append(Source(moved));
  targets.Append(FileTarget(moved));
  sources.Append(Source(unstored));
  targets.Append(FileTarget(unstored));
  sources.Append(Source(500));
  // Nothing is stored for source 500; its target alone decides.
  targets.Append(LargeFileTarget(500));
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true));
  // Stops here on a wrong count, since the items are read by position below. These lists and
  // arrays count from 1.
  ASSERT_EQ(3, items.Size());

  const Item first = Values(items[1]), second = Values(items[2]), third = Values(items[3]);
  // The shares come in the order in which the request first needs each store: Two, One, Big.
  EXPECT_EQ("Two", first.name.str());
  EXPECT_EQ("One", second.name.str());
  EXPECT_EQ("Big", third.name.str());
  // The size is tested first, so element 1 is not read from an empty array.
  EXPECT_TRUE(first.urlsA.Size() == 1 && first.urlsA[1] == Source(moved) &&
              first.urlsB[1] == FileTarget(moved));
  EXPECT_TRUE(third.urlsA.Size() == 1 && third.urlsA[1] == Source(500) &&
              third.urlsB[1] == LargeFileTarget(500));
  KROUnicodeString reason;
  const std::int64_t now = std::time(nullptr);
  // The valid check comes first; the two after it each change one thing, the operation and then
  // the name, so each refusal has a single cause.
  EXPECT_HR(S_OK, KROZUBTicket::Verify(first.ticket, first.actionUrl, KROZUBOperation::Checkout,
                                       NameOf(Source(moved)), now, reason));
  EXPECT_HR(E_ACCESSDENIED,
            KROZUBTicket::Verify(first.ticket, first.actionUrl, KROZUBOperation::Checkin,
                                 NameOf(Source(moved)), now, reason));
  EXPECT_HR(E_ACCESSDENIED,
            KROZUBTicket::Verify(first.ticket, first.actionUrl, KROZUBOperation::Checkout,
                                 NameOf(Source(unstored)), now, reason));
  std::vector<KROUnicodeString> listed;
  ASSERT_HR(S_OK, KROZUBTicket::ListedNames(second.ticket, listed));
  // Exactly one name: the ticket must not list the streams that went to the other stores.
  EXPECT_EQ(std::vector<KROUnicodeString>{NameOf(Source(unstored))}, listed);
}

// Two targets of one source: one share with both pairs, the name listed once.
TEST_F(CheckoutTicketsTest, RepeatedSourceIsListedOnce) {
  KROOmxArray<KROVVSUrl> sources, targets;
  sources.Append(Source(1));
  targets.Append(FileTarget(1));
  sources.Append(Source(1));
  targets.Append(FileTarget(2));
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, false));
  ASSERT_EQ(1, items.Size());
  const Item item = Values(items[1]);
  // The targets are counted per pair, 2, while the ticket below counts distinct names, 1.
  EXPECT_EQ(2, item.urlsB.Size());
  std::vector<KROUnicodeString> listed;
  ASSERT_HR(S_OK, KROZUBTicket::ListedNames(item.ticket, listed));
  EXPECT_EQ(1u, listed.size());
}

TEST_F(CheckoutTicketsTest, BadRequestsLeaveTheItemsAlone) {
  KROOmxArray<KROVVSUrl> sources, targets;
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  // An empty request succeeds and yields no items.
  EXPECT_HR(S_OK,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true));
  EXPECT_EQ(0, items.Size());
  sources.Append(Source(1));
  // One source against no targets: the arrays must have equal lengths.
  EXPECT_HR(E_FAIL,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true));
  targets.Append(FileTarget(1));
  sources.Append(KROVVSUrl("zub", "", ""));  // no name
  targets.Append(FileTarget(2));
  // The lengths now match at 2 each and the first pair is good, so the nameless source is the only
  // fault. It fails the whole request, and no share is handed out for the good pair.
  EXPECT_HR(E_FAIL,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true));
  EXPECT_EQ(0, items.Size());
  // A missing secret: the store cannot issue a ticket.
  ScopedEnv noSecret{"KRO_STORE_SECRET_Big", std::nullopt};
  // Fresh arrays, because the earlier ones still hold the nameless source and would fail for that
  // reason. The large-file target makes the request need Big, whose secret was just removed.
  KROOmxArray<KROVVSUrl> lfSources, lfTargets;
  lfSources.Append(Source(2));
  lfTargets.Append(LargeFileTarget(2));
  EXPECT_HR(E_FAIL, KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(lfSources, lfTargets,
                                                                         items, true));
  EXPECT_EQ(0, items.Size());
}

}  // namespace
