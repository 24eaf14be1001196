// Grouping a request by store, and the tickets each store's share gets.
#include "KROPLMxTicketServices.h"

#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreCatalog.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

using kro_test::ScopedEnv;

// Puts the same number into the 32-digit hex group and the file name, so different numbers give
// different URLs. Url(7) has the body
// (00000000000000000000000000000007)SDv1(bin,'f7',1,1,'k','m').
KROVVSUrl Url(int i) {
  char body[80];
  std::snprintf(body, sizeof body, "(%032X)SDv1(bin,'f%d',1,1,'k','m')", i, i);
  return KROVVSUrl("zub", "", KROUnicodeString(body));
}

// Tickets are verified against marshalled names rather than URLs, so the tests need this step to
// ask about a URL. Only the middle output is used; the other two are dropped.
KROUnicodeString NameOf(const KROVVSUrl& url) {
  KROUnicodeString a, name, b;
  EXPECT_HR(S_OK, KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), a, name, b));
  return name;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct Item {
  KROUnicodeString name, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> urlsA, urlsB;
};
Item Values(const KROPLMxVVSURLsPerStoreItem& item) {
  Item v;
  item.getValues(v.name, v.ticket, v.actionUrl, v.urlsA, v.urlsB);
  return v;
}

// Writes a catalog with two ordinary stores and one large-file store before each test, and gives
// each store its secret through an environment variable that ends in the store's name. The ticket
// lifetime of 120 seconds is the number the expiry checks below count with, so the two must change
// together.
struct KROPLMxTicketServicesTest : testing::Test {
  kro_store_test::IsolatedStores isolated;
  ScopedEnv one{"KRO_STORE_SECRET_One", "secret-one"};
  ScopedEnv two{"KRO_STORE_SECRET_Two", "secret-two"};
  ScopedEnv big{"KRO_STORE_SECRET_Big", "secret-big"};
  void SetUp() override {
    std::ofstream(isolated.settings.path() / "Stores.json") << R"({"stores": [
        {"name": "One", "actionUrl": "file:///srv/one"},
        {"name": "Two", "actionUrl": "file:///srv/two"},
        {"name": "Big", "actionUrl": "file:///srv/big", "kind": "largefile"}],
      "TicketLifetimeSeconds": 120})";
  }
  // Loads the catalog apart from the service under test, so the expected store of a URL comes from
  // StoreOf and not from a fixed table.
  std::vector<KROPLMxStore> Stores() {
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;
    EXPECT_HR(S_OK, KROPLMxStoreCatalog::Load(stores, error));
    return stores;
  }
};

TEST_F(KROPLMxTicketServicesTest, EachStoreGetsItsUrlsInRequestOrderAndATicketForExactlyThem) {
  KROOmxArray<KROVVSUrl> urls;
  for (int i = 0; i < 30; ++i) urls.Append(Url(i));
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  items.Append(KROPLMxVVSURLsPerStoreItem());  // items are appended to
  // The tickets are issued at some moment between these two readings. The expiry checks use the
  // earlier one for the last valid second and the later one for the first invalid one, so a slow
  // run does not disturb them.
  const std::int64_t before = Now();
  ASSERT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsPerStore(urls, items));
  const std::int64_t after = Now();
  ASSERT_EQ(3, items.Size());

  const std::vector<KROPLMxStore> stores = Stores();
  // Collects the store names in the order in which the request first reaches them, each name once.
  // The check for two names below also makes sure that the thirty URLs really spread over both
  // ordinary stores.
  std::vector<std::string> expectedOrder;
  for (const KROVVSUrl& url : urls) {
    const KROPLMxStore* store = nullptr;
    ASSERT_HR(S_OK, KROPLMxStoreCatalog::StoreOf(stores, url, store));
    if (std::find(expectedOrder.begin(), expectedOrder.end(), store->name.str()) ==
        expectedOrder.end()) {
      expectedOrder.push_back(store->name.str());
    }
  }
  ASSERT_EQ(2u, expectedOrder.size());
  int seen = 0;
  // The list counts from 1 and its first place holds the item appended beforehand, so the new
  // items are 2 and 3. Item 2 belongs to expectedOrder[0], hence k - 2.
  for (int k = 2; k <= 3; ++k) {
    const Item item = Values(items[k]);
    EXPECT_EQ(expectedOrder[static_cast<std::size_t>(k - 2)], item.name.str())
        << "order of first URL";
    EXPECT_EQ("file:///srv/" + std::string(item.name.str() == "One" ? "one" : "two"),
              item.actionUrl.str());
    EXPECT_TRUE(item.urlsA == item.urlsB);
    int last = 0;
    for (const KROVVSUrl& url : item.urlsB) {
      const KROPLMxStore* store = nullptr;
      ASSERT_HR(S_OK, KROPLMxStoreCatalog::StoreOf(stores, url, store));
      EXPECT_EQ(item.name, store->name);
      // Finds the URL's place in the request. The loop has no end check because an item may only
      // hold URLs of the request. Places are compared as numbers from 1, so the starting value 0
      // of last lies before them all, and the strict comparison also catches a URL listed twice.
      int position = 0;
      while (!(urls[position + 1] == url)) ++position;
      EXPECT_GT(position + 1, last) << "request order";
      last = position + 1;
      ++seen;
    }
    // The ticket covers this store's names, nothing else, for check-in only, at its URL.
    for (const KROVVSUrl& url : urls) {
      // The URLs of the other store are asked about too, and must be denied: this shows that a
      // ticket does not cover the whole request.
      const bool mine = std::find(item.urlsB.begin(), item.urlsB.end(), url) != item.urlsB.end();
      KROUnicodeString reason;
      EXPECT_HR(mine ? S_OK : E_ACCESSDENIED,
                KROZUBTicket::Verify(item.ticket, item.actionUrl, KROZUBOperation::Checkin,
                                     NameOf(url), Now(), reason))
          << reason.str();
    }
    KROUnicodeString reason;
    EXPECT_HR(E_ACCESSDENIED,
              KROZUBTicket::Verify(item.ticket, item.actionUrl, KROZUBOperation::Checkout,
                                   NameOf(item.urlsB[1]), Now(), reason))
        << "a check-in ticket allows no checkout";
    // With before = 1000, issue at 1000 and after = 1001, the ticket runs out at 1120: it must
    // hold at 1119 and be refused at 1121. If after equals the time of issue, the second check
    // falls on the expiry second itself, which must be refused as well.
    EXPECT_HR(S_OK, KROZUBTicket::Verify(item.ticket, item.actionUrl, KROZUBOperation::Checkin,
                                         NameOf(item.urlsB[1]), before + 119, reason))
        << reason.str();
    EXPECT_HR(E_ACCESSDENIED,
              KROZUBTicket::Verify(item.ticket, item.actionUrl, KROZUBOperation::Checkin,
                                   NameOf(item.urlsB[1]), after + 120, reason))
        << "the configured lifetime";
  }
  // Each URL was seen under its own store and without repeats, so a total of thirty means that
  // none was lost.
  EXPECT_EQ(30, seen);
}

// Both URLs go to the one store of kind largefile. The stores without a share get no empty item,
// so the list has a single entry.
TEST_F(KROPLMxTicketServicesTest, LargeFileUrlsFormTheirOwnItem) {
  KROOmxArray<KROVVSUrl> urls;
  urls.Append(KROVVSUrl("largefile", "", "LFInfo(1,a/b.bin,3)"));
  urls.Append(KROVVSUrl("largefile", "", "LFInfo(1,a/c.bin,3)"));
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsPerStore(urls, items));
  ASSERT_EQ(1, items.Size());
  const Item item = Values(items[1]);
  EXPECT_EQ("Big", item.name.str());
  EXPECT_TRUE(item.urlsB == urls);
}

TEST_F(KROPLMxTicketServicesTest, AnEmptyRequestAppendsNothing) {
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  EXPECT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsPerStore(KROOmxArray<KROVVSUrl>(), items));
  EXPECT_EQ(0, items.Size());
}

TEST_F(KROPLMxTicketServicesTest, FailuresLeaveTheItemsAsTheyWere) {
  // Starts each case with one item in the list, so both a cleared list and a partly filled one
  // would show as a wrong size.
  auto expectFailure = [](const KROOmxArray<KROVVSUrl>& urls, const char* what) {
    KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
    items.Append(KROPLMxVVSURLsPerStoreItem(KROUnicodeString("kept"), {}, {}, {}, {}));
    EXPECT_HR(E_FAIL, KROPLMxTicketServices::GetVVSURLsPerStore(urls, items)) << what;
    EXPECT_EQ(1, items.Size()) << what;
  };
  KROOmxArray<KROVVSUrl> ordinary;
  ordinary.Append(Url(1));
  ordinary.Append(Url(2));
  KROOmxArray<KROVVSUrl> emptyBody = ordinary;
  // The faulty URL comes last, after two good ones, so items appended while the request is still
  // being worked through would be noticed.
  emptyBody.Append(KROVVSUrl("zub", "", ""));
  expectFailure(emptyBody, "a URL without body has no name");
  {
    // Takes away both secrets because the test does not fix which of the two stores Url(1) and
    // Url(2) belong to. The block ends the change before the next cases, which must fail for their
    // own reasons.
    ScopedEnv noSecret("KRO_STORE_SECRET_One", std::nullopt);
    ScopedEnv noSecret2("KRO_STORE_SECRET_Two", std::nullopt);
    expectFailure(ordinary, "a configured store without secret");
  }
  // The temporary stream closes at the end of the statement, so the whole catalog is on disk
  // before the next call reads it.
  std::ofstream(isolated.settings.path() / "Stores.json")
      << R"({"stores": [{"name": "One", "actionUrl": "file:///srv/one"}]})";
  KROOmxArray<KROVVSUrl> large;
  large.Append(KROVVSUrl("largefile", "", "LFInfo(1,a/b.bin,3)"));
  expectFailure(large, "no large-file store");
  std::ofstream(isolated.settings.path() / "Stores.json") << "{";
  expectFailure(ordinary, "invalid catalog");
}

// Uses no fixture, so neither a Stores.json nor a secret variable is set up here and the embedded
// stores have to serve both kinds of URL.
TEST(KROPLMxTicketServicesEmbedded, EmbeddedStoresWorkOutOfTheBox) {
  kro_store_test::IsolatedStores isolated;
  KROOmxArray<KROVVSUrl> urls;
  urls.Append(Url(7));
  urls.Append(KROVVSUrl("largefile", "", "LFInfo(1,a/b.bin,3)"));
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsPerStore(urls, items));
  ASSERT_EQ(2, items.Size());
  const Item first = Values(items[1]), second = Values(items[2]);
  EXPECT_EQ("LocalStore", first.name.str());
  EXPECT_EQ("LocalLargeFileStore", second.name.str());
  KROUnicodeString reason;
  EXPECT_HR(S_OK, KROZUBTicket::Verify(first.ticket, first.actionUrl, KROZUBOperation::Checkin,
                                       NameOf(Url(7)), Now(), reason))
      << reason.str();
  // Without secrets from the environment, issuing the tickets has to leave a key file for each
  // store used under the data folder.
  EXPECT_TRUE(std::filesystem::exists(isolated.data.path() / "secrets" / "LocalStore.key"));
  EXPECT_TRUE(
      std::filesystem::exists(isolated.data.path() / "secrets" / "LocalLargeFileStore.key"));
}

}  // namespace
