// What one provider request costs the stores: each store is asked once (one Stat of the
// names it may hold), and Stores.json is read once.
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KROMD5Builder.h"
#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreCatalog.h"
#include "KROPLMxStreamRecordService.h"
#include "KROPLMxStreamSizeService.h"
#include "KROPLMxTicketServices.h"
#include "KROThreadError.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_test::ScopedEnv;

// Stores at "countedfile:///dir" are the file stores at "file:///dir", reached through a
// connection that records every Stat.
constexpr const char* kScheme = "countedfile";

KROUnicodeString FileUrl(const KROUnicodeString& counted) {
  return KROUnicodeString("file" + counted.str().substr(std::strlen(kScheme)));
}

// The names of each Stat call, by the action URL asked.
struct StatCalls {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::vector<std::vector<std::string>>> byStore;
  std::set<std::string> down;  // stores whose Stat times out
  // When set, each Stat waits (bounded) until this many are under way at once.
  std::size_t meetAt = 0;
  std::size_t underWay = 0;
  bool met = false;
};
StatCalls& Calls() {
  static StatCalls calls;
  return calls;
}

class CountingConnection final : public KROZUBStoreConnection {
 public:
  CountingConnection(KROUnicodeString url, std::unique_ptr<KROZUBStoreConnection> inner)
      : _url(std::move(url)), _inner(std::move(inner)) {}
  const KROUnicodeString& ActionUrl() const override { return _url; }
  HRESULT ListedNames(std::vector<KROUnicodeString>& names) const override {
    return _inner->ListedNames(names);
  }
  HRESULT BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) override {
    return _inner->BeginBatch(batch);
  }
  HRESULT BeginPut(const KROZUBPutRequest& request,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override {
    return _inner->BeginPut(request, writer);
  }
  HRESULT Get(const KROUnicodeString& name, const KROZUBByteRange* range,
              std::unique_ptr<KROZUBStreamReader>& reader) override {
    return _inner->Get(name, range, reader);
  }
  HRESULT Stat(const std::vector<KROUnicodeString>& names,
               std::vector<KROZUBStatEntry>& entries) override {
    {
      std::vector<std::string> asked;
      for (const KROUnicodeString& name : names) asked.push_back(name.str());
      std::unique_lock<std::mutex> lock(Calls().mutex);
      Calls().byStore[_url.str()].push_back(std::move(asked));
      if (Calls().meetAt > 0) {
        ++Calls().underWay;
        Calls().changed.notify_all();
        Calls().met |= Calls().changed.wait_for(lock, std::chrono::seconds(5),
                                                [] { return Calls().underWay >= Calls().meetAt; });
      }
      if (Calls().down.count(_url.str()) != 0) {
        return KROThreadError::Set(KRO_E_ZUB_TIMEOUT,
                                   KROUnicodeString("store " + _url.str() + ": no answer in 2 s"));
      }
    }
    return _inner->Stat(names, entries);
  }
  HRESULT Remove(const KROUnicodeString& name) override { return _inner->Remove(name); }
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& relativePath,
                    std::uint64_t size) override {
    return _inner->AdoptFile(name, relativePath, size);
  }
  HRESULT LocalPath(const KROUnicodeString& name, KROUnicodeString& path) override {
    return _inner->LocalPath(name, path);
  }

 private:
  const KROUnicodeString _url;
  const std::unique_ptr<KROZUBStoreConnection> _inner;
};

void RegisterCountedStores() {
  static const bool registered = [] {
    // The store library must serve the scheme too: Stores.json takes only URLs a backend serves.
    EXPECT_HR(S_OK, KROZUBStoreBackendRegistry::Register(
                        kScheme, [](const KROUnicodeString& url,
                                    std::unique_ptr<KROZUBStoreBackend>& backend) {
                          return KROZUBStoreBackendRegistry::Open(FileUrl(url), backend);
                        }));
    EXPECT_HR(S_OK,
              KROZUBStoreConnections::Register(
                  kScheme, [](const KROZUBStoreAccess& access,
                              std::unique_ptr<KROZUBStoreConnection>& connection) {
                    KROZUBStoreAccess file = access;
                    file.actionUrl = FileUrl(access.actionUrl);
                    std::unique_ptr<KROZUBStoreConnection> inner;
                    if (const HRESULT hr = KROZUBStoreConnections::Open(file, inner); FAILED(hr))
                      return hr;
                    connection =
                        std::make_unique<CountingConnection>(access.actionUrl, std::move(inner));
                    return S_OK;
                  }));
    return true;
  }();
  (void)registered;
}

// Counts the opens of one file, so a test sees how often it is read. Closes are watched
// too: inotify merges an event into an identical one still unread, and a close between
// two opens keeps them apart.
class OpenCounter {
 public:
  explicit OpenCounter(const std::filesystem::path& file)
      : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (_fd >= 0 && ::inotify_add_watch(_fd, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      ::close(_fd);
      _fd = -1;
    }
  }
  ~OpenCounter() {
    if (_fd >= 0) ::close(_fd);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  bool Watching() const { return _fd >= 0; }
  // The opens since the last call (events are queued before the opening call returns).
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (int reads = 0; reads < 1000; ++reads) {
      const ssize_t got = ::read(_fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int _fd;
};

KROVVSUrl Source(int i) {
  char body[80];
  std::snprintf(body, sizeof body, "(%032X)SDv1(bin,'r%d',1,1,'k','m')", i, i);
  return KROVVSUrl("zub", "", KROUnicodeString(body));
}
KROVVSUrl FileTarget(int i) { return KROVVSUrl::FromFilePath("/tmp/out/r" + std::to_string(i)); }
KROVVSUrl LargeFileTarget(int i) {
  return KROVVSUrl("largefile", "", "LFInfo(work,proj/r" + std::to_string(i) + ".bin)");
}

std::string NameOf(const KROVVSUrl& url) {
  KROUnicodeString a, name, b;
  EXPECT_HR(S_OK, KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), a, name, b));
  return name.str();
}

struct StoreRequestsTest : testing::Test {
  kro_store_test::IsolatedStores isolated;
  kro_test::TempDir dirs;
  ScopedEnv one{"KRO_STORE_SECRET_One", "secret-one"};
  ScopedEnv two{"KRO_STORE_SECRET_Two", "secret-two"};
  ScopedEnv big{"KRO_STORE_SECRET_Big", "secret-big"};
  std::vector<KROPLMxStore> stores;

  std::string Url(const char* dir) const {
    return std::string(kScheme) + "://" + (dirs.path() / dir).string();
  }
  void SetUp() override {
    RegisterCountedStores();
    for (const char* dir : {"one", "two", "big"})
      std::filesystem::create_directories(dirs.path() / dir);
    isolated.WriteStores(R"({"stores": [{"name": "One", "actionUrl": ")" + Url("one") +
                         R"("}, {"name": "Two", "actionUrl": ")" + Url("two") +
                         R"("}, {"name": "Big", "actionUrl": ")" + Url("big") +
                         R"(", "kind": "largefile"}]})");
    KROUnicodeString error;
    ASSERT_HR(S_OK, KROPLMxStoreCatalog::Load(stores, error)) << error.str();
    std::lock_guard<std::mutex> lock(Calls().mutex);
    Calls().byStore.clear();
    Calls().down.clear();
    Calls().meetAt = Calls().underWay = 0;
    Calls().met = false;
  }
  std::map<std::string, std::vector<std::vector<std::string>>> TakeCalls() {
    std::lock_guard<std::mutex> lock(Calls().mutex);
    return std::move(Calls().byStore);
  }
  // The placement rule's store of url among the stores of the kind.
  std::string Placed(const KROVVSUrl& url, bool largeFile = false) {
    const KROPLMxStore* store = nullptr;
    EXPECT_HR(S_OK, KROPLMxStoreCatalog::StoreOf(stores, url, largeFile, store));
    return store ? store->name.str() : "";
  }
  // The first sources from 'from' on that the rule places in store.
  std::vector<int> PlacedIn(const std::string& store, int count, int from = 0) {
    std::vector<int> found;
    for (int i = from; static_cast<int>(found.size()) < count && i < from + 1000; ++i) {
      if (Placed(Source(i)) == store) found.push_back(i);
    }
    EXPECT_EQ(count, static_cast<int>(found.size()));
    return found;
  }
  // Stores size bytes under the URL's name in the store kept in dir, behind the store's rules.
  void PutIn(const char* dir, const KROVVSUrl& url, std::size_t size = 1) {
    std::unique_ptr<KROZUBStoreBackend> backend;
    ASSERT_HR(S_OK, KROZUBStoreBackendRegistry::Open(
                        KROUnicodeString("file://" + (dirs.path() / dir).string()), backend));
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString(NameOf(url)), writer));
    const std::string bytes(size, 'x');
    ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
    ASSERT_HR(S_OK, writer->Commit({bytes.size(), KROMD5::DEFAULT_KROMD5}));
  }
  // A stream of 4 bytes kept in One and one of 6 kept in Two, each its placement store,
  // and Two cannot be asked.
  std::vector<KROVVSUrl> StreamsWithTwoDown() {
    const int inOne = PlacedIn("One", 1)[0];
    const int inTwo = PlacedIn("Two", 1)[0];
    PutIn("one", Source(inOne), 4);
    PutIn("two", Source(inTwo), 6);
    std::lock_guard<std::mutex> lock(Calls().mutex);
    Calls().down.insert(Url("two"));
    return {Source(inOne), Source(inTwo)};
  }
  // The list the services take: pointers into urls, which must outlive it.
  static KROListPtrKROVVSUrl Asked(std::vector<KROVVSUrl>& urls) {
    KROListPtrKROVVSUrl asked;
    for (KROVVSUrl& url : urls) asked.Append(&url);
    return asked;
  }
};

// Sources all placed in One: One is asked once for every ordinary name, Two once for
// only the names One lacks, Big once for the large file's name; the stream kept in Two
// is fetched from Two.
TEST_F(StoreRequestsTest, CheckoutTicketsAskEachStoreOnce) {
  const std::vector<int> in = PlacedIn("One", 5);
  PutIn("one", Source(in[0]));
  PutIn("one", Source(in[1]));
  PutIn("two", Source(in[2]));  // moved: the rule says One
  KROOmxArray<KROVVSUrl> sources, targets;
  for (const int i : in) {
    sources.Append(Source(i));
    targets.Append(FileTarget(i));
  }
  sources.Append(Source(in[0]));  // a second target of one source is asked about once
  targets.Append(FileTarget(1000));
  sources.Append(Source(in[4]));
  targets.Append(LargeFileTarget(in[4]));

  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true));

  const auto calls = TakeCalls();
  using Names = std::vector<std::vector<std::string>>;
  EXPECT_EQ((Names{{NameOf(Source(in[0])), NameOf(Source(in[1])), NameOf(Source(in[2])),
                    NameOf(Source(in[3])), NameOf(Source(in[4]))}}),
            calls.at(Url("one")));
  EXPECT_EQ((Names{{NameOf(Source(in[2])), NameOf(Source(in[3])), NameOf(Source(in[4]))}}),
            calls.at(Url("two")));
  EXPECT_EQ((Names{{NameOf(Source(in[4]))}}), calls.at(Url("big")));
  ASSERT_EQ(3, items.Size());
  KROUnicodeString name, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> urlsA, urlsB;
  items[2].getValues(name, ticket, actionUrl, urlsA, urlsB);
  EXPECT_EQ("Two", name.str());
  EXPECT_TRUE(urlsA.Size() == 1 && urlsA[1] == Source(in[2]));
}

// With one store of a kind, that store is the answer whatever it holds: a checkout of
// large files alone (Big is the only large-file store) asks no store where they are.
TEST_F(StoreRequestsTest, CheckoutTicketsOfTheOnlyStoreOfAKindAskNoStore) {
  PutIn("big", Source(1));
  KROOmxArray<KROVVSUrl> sources, targets;
  for (const int i : {1, 2}) {
    sources.Append(Source(i));
    targets.Append(LargeFileTarget(i));
  }
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK,
            KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true));
  EXPECT_TRUE(TakeCalls().empty());
  ASSERT_EQ(1, items.Size());
  KROUnicodeString name, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> urlsA, urlsB;
  items[1].getValues(name, ticket, actionUrl, urlsA, urlsB);
  EXPECT_EQ("Big", name.str());
  EXPECT_EQ(2, urlsA.Size());
}

// The size service asks each store once, whatever the request's length, and finds a
// stream in any store, a large-file store included, when its placement store lacks it.
TEST_F(StoreRequestsTest, StreamSizesAskEachStoreOnce) {
  std::vector<int> in = PlacedIn("One", 3);
  const std::vector<int> inTwo = PlacedIn("Two", 2);
  in.insert(in.end(), inTwo.begin(), inTwo.end());
  const std::vector<std::size_t> sizes = {3, 0, 5, 7, 0};  // 0: stored nowhere
  PutIn("one", Source(in[0]), sizes[0]);
  PutIn("big", Source(in[2]), sizes[2]);
  PutIn("two", Source(in[3]), sizes[3]);
  std::vector<KROVVSUrl> urls;
  for (const int i : in) urls.push_back(Source(i));
  KROListPtrKROVVSUrl asked = Asked(urls);

  KROListVal<std::int64_t> found;
  EXPECT_HR(E_FAIL, KROPLMxStreamSizeService::GetStreamSize(asked, &found));

  ASSERT_EQ(5, found.Size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(sizes[i] == 0 ? -1 : static_cast<std::int64_t>(sizes[i]),
              found[static_cast<int>(i) + 1])
        << i;
  }
  const auto calls = TakeCalls();
  ASSERT_EQ(3u, calls.size());
  for (const char* dir : {"one", "two", "big"}) EXPECT_EQ(1u, calls.at(Url(dir)).size()) << dir;
}

// A store that cannot be asked is not a store that lacks the stream: the size service
// answers the store's code and names it, and still gives the sizes the others know. The
// stores are asked at once: each Stat here waits until the three are under way.
TEST_F(StoreRequestsTest, AStoreThatCannotBeAskedIsNamedAndTheStoresAreAskedAtOnce) {
  std::vector<KROVVSUrl> urls = StreamsWithTwoDown();
  {
    std::lock_guard<std::mutex> lock(Calls().mutex);
    Calls().meetAt = 2;  // the placement stores, One and Two, asked in one round
  }
  KROListPtrKROVVSUrl asked = Asked(urls);

  KROListVal<std::int64_t> found;
  EXPECT_HR(KRO_E_ZUB_TIMEOUT, KROPLMxStreamSizeService::GetStreamSize(asked, &found));
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr(Url("two") + ": no answer in 2 s"));
  ASSERT_EQ(2, found.Size());
  EXPECT_EQ(4, found[1]);
  EXPECT_EQ(-1, found[2]);
  std::lock_guard<std::mutex> lock(Calls().mutex);
  EXPECT_TRUE(Calls().met) << "the placement stores were asked one after the other";
  EXPECT_EQ(1u, Calls().byStore.at(Url("two")).size()) << "a store that failed is not asked again";
}

// The record service tells "could not ask" from "not stored" as the size service does,
// and still gives what the stores that answered recorded.
TEST_F(StoreRequestsTest, RecordsNameAStoreThatCannotBeAskedAndKeepWhatOthersRecorded) {
  std::vector<KROVVSUrl> urls = StreamsWithTwoDown();
  KROListPtrKROVVSUrl asked = Asked(urls);

  std::vector<KROPLMxStreamRecord> records;
  EXPECT_HR(KRO_E_ZUB_TIMEOUT, KROPLMxStreamRecordService::GetStreamRecords(asked, records));
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr(Url("two") + ": no answer in 2 s"));
  ASSERT_EQ(2u, records.size());
  KROMD5Builder builder;
  KROMD5 fourBytes;
  ASSERT_HR(S_OK, builder.Update("xxxx", 4));
  ASSERT_HR(S_OK, builder.Finish(fourBytes));
  EXPECT_TRUE(records[0].found);
  EXPECT_EQ("One", records[0].place.str());
  EXPECT_EQ(4u, records[0].size);
  EXPECT_EQ(fourBytes.ToHex(), records[0].md5.ToHex());
  EXPECT_FALSE(records[1].found);
  EXPECT_EQ("Two", records[1].place.str());
  EXPECT_TRUE(records[1].md5 == KROMD5::DEFAULT_KROMD5);
}

// A store whose folder is gone (an unmounted disk) could not be asked: its streams are
// not taken for ones no store holds, so no caller drops what it knows of them.
TEST_F(StoreRequestsTest, AStoreWhoseFolderIsGoneIsNotAStoreThatLacksTheStream) {
  const int inOne = PlacedIn("One", 1)[0];
  const int inTwo = PlacedIn("Two", 1)[0];
  PutIn("one", Source(inOne), 4);
  PutIn("two", Source(inTwo), 6);
  std::filesystem::rename(dirs.path() / "two", dirs.path() / "unmounted");
  std::vector<KROVVSUrl> urls = {Source(inOne), Source(inTwo)};
  KROListPtrKROVVSUrl asked = Asked(urls);

  std::vector<KROPLMxStreamRecord> records;
  EXPECT_HR(KRO_E_ZUB_STORE_MISSING, KROPLMxStreamRecordService::GetStreamRecords(asked, records));
  EXPECT_THAT(
      KROThreadError::Text().str(),
      testing::HasSubstr((dirs.path() / "two").string() + ": the store's folder does not exist"));
  ASSERT_EQ(2u, records.size());
  EXPECT_TRUE(records[0].found);
  EXPECT_FALSE(records[1].found);
}

// One request reads Stores.json once, whatever else it needs to know (the stores, the
// ticket lifetime, where the secrets are).
TEST_F(StoreRequestsTest, EachRequestReadsTheStoreConfigurationOnce) {
  OpenCounter opens(isolated.settings.path() / "Stores.json");
  if (!opens.Watching()) GTEST_SKIP() << "inotify is not available here";
  KROOmxArray<KROVVSUrl> sources, targets;
  for (int i = 0; i < 4; ++i) {
    sources.Append(Source(i));
    targets.Append(i % 2 ? FileTarget(i) : LargeFileTarget(i));
  }
  KROListPtrKROVVSUrl listed;
  for (int i = 1; i <= sources.Size(); ++i) listed.Append(&sources[i]);

  const std::vector<std::pair<const char*, std::function<void()>>> requests = {
      {"check-in tickets",
       [&] {
         KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
         EXPECT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsPerStore(sources, items));
       }},
      {"checkout tickets",
       [&] {
         KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
         EXPECT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets,
                                                                              items, true));
       }},
      {"stream sizes",
       [&] {
         KROListVal<std::int64_t> sizes;
         KROPLMxStreamSizeService::GetStreamSize(listed, &sizes);
       }},
  };
  for (const auto& [what, request] : requests) {
    opens.Opens();
    request();
    EXPECT_EQ(1, opens.Opens()) << what;
  }
}

}  // namespace
