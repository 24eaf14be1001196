// The store catalog: configuration, embedded stores, and which store holds a URL.
#include "KROPLMxStoreCatalog.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "KROZUBStoreTestSupport.h"

namespace {

// Load reads what Configure wrote, so a test that wants its own stores calls Configure first.
// Without that call the embedded stores are the result.
struct KROPLMxStoreCatalogTest : testing::Test {
  kro_store_test::IsolatedStores isolated;
  void Configure(const std::string& json) { isolated.WriteStores(json); }
  // A failed load is reported but does not end the test, since ASSERT macros cannot be used in a
  // function that returns a value. Callers therefore assert the size before they index the result.
  std::vector<KROPLMxStore> Load() {
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;
    EXPECT_HR(S_OK, KROPLMxStoreCatalog::Load(stores, error)) << error.str();
    return stores;
  }
};

// Gives a distinct body per number: Url(10) starts with 30 zeros and 0A in parentheses and names
// 'doc10'. The fixed part takes 61 characters, so the numbers used here, up to 599, fit the buffer
// with room to spare.
KROVVSUrl Url(int i, const char* protocol = "zub") {
  char body[80];
  std::snprintf(body, sizeof body, "(%032X)SDv1(pdf,'doc%d',1,1,'k','m')", i, i);
  return KROVVSUrl(protocol, "", KROUnicodeString(body));
}

std::string Owner(const std::vector<KROPLMxStore>& stores, const KROVVSUrl& url) {
  const KROPLMxStore* store = nullptr;
  if (FAILED(KROPLMxStoreCatalog::StoreOf(stores, url, store))) return "<none>";
  return store->name.str();
}

std::vector<KROPLMxStore> Ordinary(std::vector<std::string> names) {
  std::vector<KROPLMxStore> stores;
  for (const auto& name : names)
    stores.push_back({KROUnicodeString(name), KROUnicodeString("file:///s/" + name)});
  return stores;
}

TEST_F(KROPLMxStoreCatalogTest, WithoutConfigurationTwoEmbeddedStoresLiveInTheDataFolder) {
  const mode_t mask = ::umask(0);  // whatever the umask, the stores are private
  // The empty text stands for no file at all. The second round has a file without a "stores" key,
  // which must give the same two stores as having no file.
  for (const char* settings : {"", R"({"TicketLifetimeSeconds": 60})"}) {
    if (*settings) Configure(settings);
    const std::vector<KROPLMxStore> stores = Load();
    ASSERT_EQ(2u, stores.size());
    EXPECT_EQ("LocalStore", stores[0].name.str());
    EXPECT_EQ("file://" + isolated.data.str() + "/stores/LocalStore", stores[0].actionUrl.str());
    EXPECT_FALSE(stores[0].largeFile);
    EXPECT_EQ("LocalLargeFileStore", stores[1].name.str());
    EXPECT_EQ("file://" + isolated.data.str() + "/stores/LocalLargeFileStore",
              stores[1].actionUrl.str());
    EXPECT_TRUE(stores[1].largeFile);
    EXPECT_TRUE(stores[0].embedded && stores[1].embedded);
  }
  ::umask(mask);
  // The embedded stores are the only ones made on first use, private to their owner.
  for (const char* folder : {"stores", "stores/LocalStore", "stores/LocalLargeFileStore"}) {
    struct stat status {};
    ASSERT_EQ(0, ::stat((isolated.data.path() / folder).c_str(), &status)) << folder;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so an extra bit
    // of that sort would fail too.
    EXPECT_EQ(0700u, status.st_mode & 07777) << folder;
  }
}

TEST_F(KROPLMxStoreCatalogTest, EmbeddedStoresNeedAnAbsoluteDataFolder) {
  kro_test::ScopedEnv relative("KRO_DATA_DIR", "relative/dir");
  // The list starts with one element, so that the size check at the end can tell an untouched list
  // from one that was cleared or filled.
  std::vector<KROPLMxStore> stores(1);
  KROUnicodeString error;
  EXPECT_HR(E_FAIL, KROPLMxStoreCatalog::Load(stores, error));
  EXPECT_THAT(error.str(), testing::HasSubstr("KRO_DATA_DIR"));
  EXPECT_EQ(1u, stores.size());
}

TEST_F(KROPLMxStoreCatalogTest, ConfiguredStoresReplaceTheEmbeddedOnes) {
  kro_test::ScopedEnv big("KRO_STORE_SECRET_Big", "s2");
  kro_test::ScopedEnv plain("KRO_STORE_SECRET_Plain", "s3");
  Configure(R"({"stores": [
      {"name": "Main", "actionUrl": "file:///srv/main", "kind": "ordinary", "secret": "s1"},
      {"name": "Big", "actionUrl": "file:///srv/big", "kind": "largefile"},
      {"name": "Plain", "actionUrl": "file:///srv/plain"}]})");
  const std::vector<KROPLMxStore> stores = Load();
  ASSERT_EQ(3u, stores.size());
  EXPECT_EQ("Main", stores[0].name.str());
  EXPECT_EQ("file:///srv/main", stores[0].actionUrl.str());
  EXPECT_FALSE(stores[0].largeFile);
  EXPECT_TRUE(stores[1].largeFile);
  // Plain gives no "kind", which means ordinary.
  EXPECT_FALSE(stores[2].largeFile);
  for (const auto& store : stores) EXPECT_FALSE(store.embedded);
}

struct InvalidCase {
  const char* label;
  const char* json;
  const char* messagePart;  // after "<file>: "
};
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.json; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KROPLMxStoreCatalogInvalid : public KROPLMxStoreCatalogTest,
                                   public testing::WithParamInterface<InvalidCase> {
 protected:
  // Must stay declared before errorLog, whose initializer uses this path: members are built in the
  // order of their declaration.
  kro_test::TempDir logs;
  kro_test::ScopedEnv errorLog{"KRO_ERROR_LOG", (logs.path() / "error.log").string()};
};

// Each problem names the file and the place, says what is expected, reaches the error
// log, and fails the load: never the embedded stores instead, never a secret shown.
TEST_P(KROPLMxStoreCatalogInvalid, AnInvalidConfigurationIsAnErrorNotAFallback) {
  Configure(GetParam().json);
  std::vector<KROPLMxStore> stores(1);
  KROUnicodeString error;
  EXPECT_HR(E_FAIL, KROPLMxStoreCatalog::Load(stores, error));
  const std::string expected =
      (isolated.settings.path() / "Stores.json").string() + ": " + GetParam().messagePart;
  EXPECT_THAT(error.str(), testing::HasSubstr(expected));
  // Three cases carry this word in their JSON: Truncated, EntryUnknownKey and RelativeUrl. Keep it
  // in them, because in the other cases the check cannot fail.
  EXPECT_THAT(error.str(), testing::Not(testing::HasSubstr("topsecret")));
  EXPECT_EQ(1u, stores.size()) << "untouched";
  const std::string log = kro_test::ReadFile(logs.path() / "error.log");
  EXPECT_THAT(log, testing::HasSubstr(expected));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("topsecret")));
  // The same fault is met a second time. The caller still gets the failure, while the log must
  // stay the same to the byte, so the whole file is compared.
  EXPECT_HR(E_FAIL, KROPLMxStoreCatalog::Load(stores, error));
  EXPECT_EQ(log, kro_test::ReadFile(logs.path() / "error.log"))
      << "a problem read again is not logged again";
}

// Entries are counted from 1. Column 47 in Truncated follows from the text, which breaks off after
// 46 characters inside the quoted secret. In LifetimeWraps the number is 2^64 + 1, which would
// turn into 1 if it wrapped in 64 bits. LifetimeHuge is 10^20 without quotes, too large for a
// 64-bit integer, so its message speaks of the kind of value and not of the range.
INSTANTIATE_TEST_SUITE_P(
    Configurations, KROPLMxStoreCatalogInvalid,
    testing::Values(
        InvalidCase{"NotJson", "{not json",
                    "line 1, column 3: syntax error while parsing object key"},
        InvalidCase{"Truncated", R"({"stores": [{"name": "A", "secret": "topsecret)",
                    "line 1, column 47: syntax error while parsing value - invalid string: missing "
                    "closing quote"},
        InvalidCase{"Array", "[1, 2]", "not a JSON object"},
        InvalidCase{"MisspeltKey", R"({"store": [{"name": "A", "actionUrl": "file:///a"}]})",
                    R"(unknown key "store"; expected one of "stores", "TicketLifetimeSeconds")"},
        InvalidCase{"StoresNotArray", R"({"stores": {}})", R"("stores" is not an array)"},
        InvalidCase{"StoresEmpty", R"({"stores": []})",
                    R"("stores" is empty; expected at least one store)"},
        InvalidCase{"EntryNotObject", R"({"stores": [42]})", "store entry 1: not an object"},
        InvalidCase{
            "EntryUnknownKey",
            R"({"stores": [{"name": "A", "actionUrl": "file:///a", "secrte": "topsecret"}]})",
            R"(store entry 1: unknown key "secrte"; expected one of "name", "actionUrl", "kind", "secret")"},
        InvalidCase{"NoName", R"({"stores": [{"actionUrl": "file:///a"}]})",
                    R"(store entry 1: "name" is missing)"},
        InvalidCase{"BadName", R"({"stores": [{"name": "../x", "actionUrl": "file:///a"}]})",
                    R"(store entry 1: "name" is not a store name)"},
        InvalidCase{"RepeatedName",
                    R"({"stores": [{"name": "A", "actionUrl": "file:///a", "secret": "s"},
                                                    {"name": "A", "actionUrl": "file:///b"}]})",
                    "store entry 2 (A): repeats a name"},
        InvalidCase{"NoUrl", R"({"stores": [{"name": "A"}]})",
                    R"(store entry 1 (A): "actionUrl" is missing)"},
        InvalidCase{
            "RelativeUrl",
            R"({"stores": [{"name": "A", "actionUrl": "file:relative", "secret": "topsecret"}]})",
            R"(store entry 1 (A): "actionUrl" is not served by any store; expected file:///absolute/folder)"},
        InvalidCase{"HttpUrl", R"({"stores": [{"name": "A", "actionUrl": "http://127.0.0.1/s"}]})",
                    R"(store entry 1 (A): "actionUrl" is not served by any store)"},
        InvalidCase{
            "UnknownKind",
            R"({"stores": [{"name": "A", "actionUrl": "file:///a", "kind": "ordnary"}]})",
            R"(store entry 1 (A): "kind" is "ordnary"; expected "ordinary" or "largefile")"},
        InvalidCase{"SecretNotText",
                    R"({"stores": [{"name": "A", "actionUrl": "file:///a", "secret": 5}]})",
                    R"(store entry 1: "secret" is not a text that is not empty)"},
        InvalidCase{"NoSecret", R"({"stores": [{"name": "NoKey", "actionUrl": "file:///a"}]})",
                    "store entry 1 (NoKey) has no secret; expected a \"secret\" there or the "
                    "environment variable "
                    "KRO_STORE_SECRET_NoKey"},
        InvalidCase{
            "LifetimeWraps", R"({"TicketLifetimeSeconds": "18446744073709551617"})",
            R"("TicketLifetimeSeconds" is "18446744073709551617"; expected a whole number from 60 to 604800)"},
        InvalidCase{"LifetimeZero", R"({"TicketLifetimeSeconds": 0})",
                    R"("TicketLifetimeSeconds" is 0; expected a whole number from 60 to 604800)"},
        InvalidCase{"LifetimeHuge", R"({"TicketLifetimeSeconds": 100000000000000000000})",
                    R"("TicketLifetimeSeconds" is not a whole number)"}),
    [](const testing::TestParamInfo<InvalidCase>& param) {
      return std::string(param.param.label);
    });

TEST(KROPLMxStoreCatalogRouting, LargeFileUrlsGoToLargeFileStoresOnly) {
  std::vector<KROPLMxStore> stores = Ordinary({"A", "B"});
  // The third value sets largeFile, which makes L the only large-file store in the list.
  stores.push_back({KROUnicodeString("L"), KROUnicodeString("file:///s/L"), true});
  EXPECT_EQ("L", Owner(stores, KROVVSUrl("largefile", "", "LFInfo(1,a/b.bin,3)")));
  // The body alone can mark a large file: here the protocol is zub, and LFInfo after the
  // parentheses decides.
  EXPECT_EQ("L", Owner(stores, KROVVSUrl("zub", "", "(00)LFInfo(1,a/b.bin,3)")));
  EXPECT_NE("L", Owner(stores, Url(1)));
  // Neither kind stands in for the other: a large-file URL finds no store among ordinary ones, and
  // an ordinary URL finds none when L is alone.
  EXPECT_EQ("<none>", Owner(Ordinary({"A"}), KROVVSUrl("largefile", "", "LFInfo(1,a/b.bin,3)")));
  EXPECT_EQ("<none>", Owner({stores[2]}, Url(1)));
  // The body "x" says nothing about large files, so the protocol alone is enough as well.
  EXPECT_TRUE(KROPLMxStoreCatalog::IsLargeFileUrl(KROVVSUrl("largefile", "", "x")));
  EXPECT_FALSE(KROPLMxStoreCatalog::IsLargeFileUrl(Url(1, "plmx")));
}

// The rule is a contract between processes and releases: recompute it independently.
TEST(KROPLMxStoreCatalogRouting, TheStoreWithTheHighestMd5OfNameAndBodyWins) {
  const std::vector<KROPLMxStore> stores = Ordinary({"Alpha", "Beta", "Gamma"});
  for (int i = 0; i < 50; ++i) {
    const KROVVSUrl url = Url(i);
    std::string best;
    std::array<unsigned char, 16> bestScore{};
    for (const auto& store : stores) {
      // For the first store and URL this is "Alpha", a line feed, then the body. The protocol is
      // not part of the text, which is why the plmx form of a URL must have the same owner.
      const std::string text = store.name.str() + "\n" + url.GetBody().str();
      std::array<unsigned char, 16> score{};
      unsigned int length = 0;
      EVP_Digest(text.data(), text.size(), score.data(), &length, EVP_md5(), nullptr);
      // Arrays compare byte by byte from the front as unsigned values, so a digest starting with
      // 80 beats one starting with 7F whatever follows. The empty name lets the first store in,
      // and a later one must be strictly higher to replace it.
      if (best.empty() || score > bestScore) {
        best = store.name.str();
        bestScore = score;
      }
    }
    EXPECT_EQ(best, Owner(stores, url)) << i;
    EXPECT_EQ(best, Owner(stores, Url(i, "plmx"))) << "the protocol does not matter";
  }
}

TEST(KROPLMxStoreCatalogRouting, MappingIsStableSpreadAndMovesOnlyToANewStore) {
  std::vector<KROPLMxStore> three = Ordinary({"A", "B", "C"});
  std::vector<KROPLMxStore> reordered = Ordinary({"C", "A", "B"});
  std::vector<KROPLMxStore> four = Ordinary({"A", "B", "C", "D"});
  std::map<std::string, int> perStore;
  int moved = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string before = Owner(three, Url(i));
    EXPECT_EQ(before, Owner(three, Url(i))) << "same answer every time";
    EXPECT_EQ(before, Owner(reordered, Url(i))) << "the order of the configuration does not matter";
    ++perStore[before];
    // A store's score depends on its own name and the body only, so adding D leaves the scores of
    // A, B and C as they were. The owner changes just where D scores highest.
    const std::string after = Owner(four, Url(i));
    if (after != before) {
      EXPECT_EQ("D", after) << "a URL only ever moves to the added store";
      ++moved;
    }
  }
  // An even spread would give 600 / 3 = 200 URLs per store, and the bound allows half of that. A
  // store that got none reads as 0 from the map and fails.
  for (const char* name : {"A", "B", "C"}) EXPECT_GT(perStore[name], 100) << name;
  // With four stores D should take about a quarter, 600 / 4 = 150. The bounds lie 75 to either
  // side, and as the URLs are fixed, the count is the same in every run.
  EXPECT_GT(moved, 75);
  EXPECT_LT(moved, 225);
}

}  // namespace
