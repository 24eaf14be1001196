// The network client against an in-process store server whose store needs longer to
// commit a batch or take a staged file in than the client's low-speed window: the
// server's blanks keep the wait alive, and the client takes the outcome the body carries
// at the end, a success with its records or the failure of the work.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KROFaultStore.h"
#include "KROStoredServer.h"
#include "KROThreadError.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

namespace fs = std::filesystem;
using kro_store_test::Md5Of;
using testing::HasSubstr;

// Each parameter row starts a server inside the test over a fault store, has the client commit a
// one-stream batch or adopt a staged file, and then asks the store through Stat what it holds.
// Start has to run before Open, because it creates the server, fills url and writes the client's
// store configuration. The secret here both signs the tickets and is handed to the server as the
// store's secret, so the two sides agree on signatures.
constexpr const char* kSecret = "long-answer-secret-0a1b2c3d4e5f";

struct LongWork {
  const char* label;
  const char* fault;  // the fault store's query: the store's work takes longer than the window
  bool adopt;         // else a batch commit
  HRESULT expected;
  // Whether Stat must find a_1 afterwards; a failed adoption must leave no stream behind.
  bool stored;
};

class HttpLongAnswer : public testing::TestWithParam<LongWork> {
 public:
  kro_test::TempDir root;
  kro_store_test::IsolatedStores isolated;
  std::unique_ptr<KROStoredServer> server;
  std::string url;

  // Returns void because the fatal ASSERT macros need it; the test wraps the call in
  // ASSERT_NO_FATAL_FAILURE so that a failed start ends the test as well.
  void Start(const std::string& fault) {
    kro_test::FaultStore::Register();
    fs::create_directories(root.path() / "store");
    fs::create_directories(root.path() / "staging");
    KROStoredSettings settings;
    settings.threads = 1;
    // With 0.05 s between blanks, about twenty fall into the client's one-second window, so a late
    // one does not end the wait.
    settings.limits.heartbeatSeconds = 0.05;
    settings.limits.stopGraceSeconds = 0.5;
    settings.log = (root.path() / "server.log").string();
    KROStoredStoreSettings store;
    store.name = "Main";
    store.backend = kro_test::FaultStore::Url((root.path() / "store").string(), fault);
    store.secret = kSecret;
    store.stagingRoot = (root.path() / "staging").string();
    settings.stores.push_back(store);
    std::string problem;
    ASSERT_HR(S_OK, KROStoredServer::Start(settings, server, problem)) << problem;
    // The address is known only once the server runs, so the client's configuration can be written
    // only after this. Its zero retries let a broken wait show as a failure instead of being
    // repeated.
    url = server->Url() + "/stores/Main";
    // The client's window (1 s, libcurl's smallest) is shorter than the store's work.
    isolated.WriteStores(R"({"stores": [{"name": "Main", "actionUrl": ")" + url +
                         R"("}], "network": {"lowSpeedSeconds": 1, "retries": 0}})");
  }
  std::unique_ptr<KROZUBStoreConnection> Open(const std::string& name) const {
    const KROUnicodeString ticket = KROZUBTicket::Issue(
        KROUnicodeString("Main"), kSecret, KROUnicodeString(url), KROZUBOperation::Checkin,
        {KROUnicodeString(name)}, std::time(nullptr) + 600);
    std::unique_ptr<KROZUBStoreConnection> connection;
    // A function that returns a value cannot use ASSERT, so the caller checks the pointer before
    // using it.
    EXPECT_HR(S_OK, KROZUBStoreConnections::Open({KROUnicodeString(url), ticket, {}}, connection))
        << KROThreadError::Text().str();
    return connection;
  }
};

TEST_P(HttpLongAnswer, WorkLongerThanTheClientsWindowEndsAsTheStoreSays) {
  const LongWork& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.fault));
  auto connection = Open("a_1");
  ASSERT_TRUE(connection);
  HRESULT hr = E_FAIL;
  std::vector<KROZUBBatchResult> results;
  if (c.adopt) {
    // The temporary stream is destroyed at the end of this statement, so the three bytes are
    // flushed and the file closed before AdoptFile names it.
    std::ofstream(root.path() / "staging" / "a_1.staged") << "abc";
    hr = connection->AdoptFile(KROUnicodeString("a_1"), "a_1.staged", 3);
  } else {
    std::unique_ptr<KROZUBConnectionBatch> batch;
    ASSERT_HR(S_OK, connection->BeginBatch(batch));
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, batch->BeginPut({KROUnicodeString("a_1"), 3, std::nullopt, {}}, writer));
    ASSERT_HR(S_OK, writer->Write("abc", 3));
    // This finishes only the stream; the slow step under test is the batch commit that follows.
    ASSERT_HR(S_OK, writer->Commit({3, Md5Of("abc")}));
    hr = batch->Commit(results);
  }
  EXPECT_HR(c.expected, hr) << KROThreadError::Text().str();
  if (FAILED(c.expected)) {
    const std::string text = KROThreadError::Text().str();
    EXPECT_THAT(text, HasSubstr(url));
    EXPECT_THAT(text, HasSubstr("a_1"));
  }
  if (!c.adopt && SUCCEEDED(c.expected)) {
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ("a_1", results[0].name.str());
    EXPECT_HR(S_OK, results[0].result);
    EXPECT_EQ(3u, results[0].info.size);
    EXPECT_TRUE(results[0].info.md5 == Md5Of("abc"));
  }
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, connection->Stat({KROUnicodeString("a_1")}, entries));
  ASSERT_EQ(1u, entries.size());
  // Stat succeeds as a call even when the stream is missing, so the answer is in the entry's own
  // result.
  EXPECT_EQ(c.stored, SUCCEEDED(entries[0].result));
  if (c.stored) {
    EXPECT_TRUE(entries[0].info.md5 == Md5Of("abc"));
  }
}

INSTANTIATE_TEST_SUITE_P(Store, HttpLongAnswer,
                         testing::Values(LongWork{"SlowCommit", "slow=1300", false, S_OK, true},
                                         LongWork{"SlowAdopt", "slow=1300", true, S_OK, true},
                                         LongWork{"SlowAdoptFails", "fail=adopt&slow=1300", true,
                                                  STG_E_WRITEFAULT, false}),
                         [](const testing::TestParamInfo<LongWork>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
