// The network client against a kro-stored the test starts: every operation after the
// server restarted under a session made before (the server forgot it), and a large-file
// check-in whether or not the server shares the client's staging folder.
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KROHashDico.h"
#include "KROStoreServerProcess.h"
#include "KROThreadError.h"
#include "KROZUBClientErrors.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

namespace fs = std::filesystem;
using kro_store_test::Bytes;
using kro_store_test::Md5Of;
using testing::HasSubstr;
using testing::Not;

// The fixture launches the server as a process with JSON settings, derives the store's action URL
// from the port it got, and opens client connections with tickets signed by this secret. One test
// makes a session, restarts the server and runs a single operation per case; the other checks in
// two large files under three staging arrangements and counts operations in the server's log.
// Start must come first, since Restart, Ticket, Open and Read rely on the settings, port and url
// it leaves behind.
constexpr const char* kSecret = "server-test-secret-0a1b2c3d4e5f";

// A kro-stored serving store "Main" (a local store under root) with the given staging
// root ("" for none), restarted on the same port, so that the store's action URL and the
// tickets for it stay valid while the sessions are forgotten.
class StoreServer : public testing::Test {
 public:
  kro_test::TempDir root;
  kro_store_test::IsolatedStores isolated;
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  // Declared after root, isolated and secret, so it is destroyed before them and the server is
  // gone before the folder with its store and log is.
  std::unique_ptr<kro_test::StoreServerProcess> server;
  std::string url;  // the store's action URL
  // Zero lets the system choose a free port; Start then replaces it with the chosen one.
  int port = 0;

  void Start(const std::string& stagingRoot) {
    fs::create_directories(root.path() / "store");
    nlohmann::json store = {{"name", "Main"},
                            {"backend", "file://" + (root.path() / "store").string()}};
    // Without a root the key is left out altogether, which is how the NoStagingRoot case gets a
    // server that cannot adopt.
    if (!stagingRoot.empty()) store["stagingRoot"] = stagingRoot;
    _settings = {{"listen", {{"address", "127.0.0.1"}, {"port", port}}},
                 {"threads", 2},
                 {"stores", {store}},
                 {"limits", {{"stopGraceSeconds", 0.5}}},
                 {"log", (root.path() / "server.log").string()}};
    Launch();
    const std::string origin = server->Url();
    port = std::stoi(origin.substr(origin.rfind(':') + 1));
    isolated.configured.clear();  // a server started anew is the only store
    url = isolated.ConfigureUrl("Main", origin + "/stores/Main");
  }
  // Stops the server and starts it again on its port: it knows no session from before.
  void Restart() {
    // The old process has to go first, since the new one listens on the same port.
    server.reset();
    // The settings still hold the port Start asked for, which may be 0. Without this line the new
    // server could get another port, and neither url nor the tickets signed for it would fit.
    _settings["listen"]["port"] = port;
    Launch();
    ASSERT_EQ(url, server->Url() + "/stores/Main");
  }

  // The ticket is bound to url, so it can be issued only after Start; it covers just the listed
  // names and one operation, for ten minutes.
  KROUnicodeString Ticket(const std::vector<std::string>& names, KROZUBOperation operation) const {
    std::vector<KROUnicodeString> list(names.begin(), names.end());
    return KROZUBTicket::Issue(KROUnicodeString("Main"), kSecret, KROUnicodeString(url), operation,
                               list, std::time(nullptr) + 600);
  }
  std::unique_ptr<KROZUBStoreConnection> Open(const std::vector<std::string>& names,
                                              KROZUBOperation operation) const {
    std::unique_ptr<KROZUBStoreConnection> connection;
    EXPECT_HR(S_OK, KROZUBStoreConnections::Open(
                        {KROUnicodeString(url), Ticket(names, operation), {}}, connection))
        << KROThreadError::Text().str();
    return connection;
  }
  // Sends the bytes in pieces of at most 100000 and stops at the first failure, so Commit runs
  // only after every piece was taken. For 2097155 bytes that is twenty full pieces and a last one
  // of 97155. An empty stream skips the loop and is committed directly. A checksum in known is
  // announced before the bytes, otherwise it comes only with Commit.
  static HRESULT Put(KROZUBStoreConnection& connection, const std::string& name,
                     const std::string& bytes, std::optional<KROMD5> known = std::nullopt) {
    std::unique_ptr<KROZUBStreamWriter> writer;
    HRESULT hr = connection.BeginPut({KROUnicodeString(name), bytes.size(), known, {}}, writer);
    for (std::size_t at = 0; SUCCEEDED(hr) && at < bytes.size(); at += 100000) {
      hr = writer->Write(bytes.data() + at, std::min<std::size_t>(100000, bytes.size() - at));
    }
    return FAILED(hr) ? hr : writer->Commit({bytes.size(), Md5Of(bytes)});
  }
  // The stored bytes of name, or "<failed>".
  std::string Read(const std::string& name) const {
    // A connection of its own, with a checkout ticket, keeps this check independent of the
    // connection under test.
    auto connection = Open({name}, KROZUBOperation::Checkout);
    std::unique_ptr<KROZUBStreamReader> reader;
    if (FAILED(connection->Get(KROUnicodeString(name), nullptr, reader))) return "<failed>";
    std::string bytes(1u << 16, '\0'), all;
    for (;;) {
      std::size_t got = 0;
      if (FAILED(reader->Read(bytes.data(), bytes.size(), &got))) return "<failed>";
      // A successful read of zero bytes marks the end of the stream.
      if (got == 0) return all;
      all.append(bytes, 0, got);
    }
  }
  // The operations the server logged, in order.
  std::vector<std::string> LoggedOperations() const {
    std::vector<std::string> operations;
    std::ifstream log(root.path() / "server.log");
    for (std::string line; std::getline(log, line);) {
      // With exceptions turned off, a line that is not valid JSON gives a discarded value, which
      // is no object and is skipped below.
      const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
      if (record.is_object() && record.contains("operation") && record["operation"].is_string()) {
        operations.push_back(record["operation"].get<std::string>());
      }
    }
    return operations;
  }

 private:
  void Launch() {
    fs::remove(root.path() / "server.ready");  // the new server writes it when it listens
    server = std::make_unique<kro_test::StoreServerProcess>(KRO_STORED_PROGRAM, root.path(),
                                                            _settings.dump());
    // An empty URL means the server did not come up; its captured output then goes into the
    // failure message.
    ASSERT_FALSE(server->Url().empty()) << kro_test::ReadFile(root.path() / "server.out");
  }
  nlohmann::json _settings;
};

struct AfterRestart {
  const char* label;
  KROZUBOperation operation;
  // Runs after the restart on a connection whose session was made before it; name is
  // the case's own stream.
  std::function<HRESULT(KROZUBStoreConnection&, const std::string& name)> run;
  // A failure code here also tells the test to begin a batch before the restart and to check the
  // error text afterwards.
  HRESULT expected;
  bool stores;  // the operation stores name
};

TEST_F(StoreServer, EveryOperationGoesOnAfterTheServerRestarted) {
  Start((root.path() / "staging").string());
  const std::string kept = Bytes(70000, 21), small = Bytes(5000, 22);
  const std::string large = Bytes((2u << 20) + 3, 23);
  // Stored once and read by later cases: the store's folder stays on disk, so the stream outlives
  // every restart.
  ASSERT_HR(S_OK, Put(*Open({"kept_1"}, KROZUBOperation::Checkin), "kept_1", kept));
  // The loop fills this before the restart and the last case commits it afterwards, so it has to
  // live outside both.
  std::unique_ptr<KROZUBConnectionBatch> begun;
  const std::vector<AfterRestart> cases = {
      {"Get", KROZUBOperation::Checkout,
       [&](KROZUBStoreConnection& c, const std::string&) {
         std::unique_ptr<KROZUBStreamReader> reader;
         HRESULT hr = c.Get(KROUnicodeString("kept_1"), nullptr, reader);
         std::string bytes(100000, '\0');
         std::size_t got = 0;
         if (SUCCEEDED(hr)) hr = reader->Read(bytes.data(), bytes.size(), &got);
         // One read may return fewer bytes than the stream has, so only the part received is
         // compared.
         return SUCCEEDED(hr) && bytes.substr(0, got) != kept.substr(0, got) ? E_FAIL : hr;
       },
       S_OK, false},
      {"Stat", KROZUBOperation::Checkin,
       [&](KROZUBStoreConnection& c, const std::string&) {
         std::vector<KROZUBStatEntry> entries;
         const HRESULT hr = c.Stat({KROUnicodeString("kept_1")}, entries);
         return SUCCEEDED(hr) && entries.at(0).info.size != kept.size() ? E_FAIL : hr;
       },
       S_OK, false},
      {"SmallPut", KROZUBOperation::Checkin,
       [&](KROZUBStoreConnection& c, const std::string& name) { return Put(c, name, small); }, S_OK,
       true},
      {"LargePutWithItsChecksumFirst", KROZUBOperation::Checkin,
       [&](KROZUBStoreConnection& c, const std::string& name) {
         return Put(c, name, large, Md5Of(large));
       },
       S_OK, true},
      {"Adopt", KROZUBOperation::Checkin,
       [&](KROZUBStoreConnection& c, const std::string& name) {
         // Start only passes this folder to the server as its staging root and does not create it.
         // AdoptFile then names the file relative to that root.
         fs::create_directories(root.path() / "staging");
         std::ofstream(root.path() / "staging" / "big.bin", std::ios::binary) << small;
         return c.AdoptFile(KROUnicodeString(name), "big.bin", small.size());
       },
       S_OK, true},
      {"Batch", KROZUBOperation::Checkin,
       [&](KROZUBStoreConnection& c, const std::string& name) {
         std::unique_ptr<KROZUBConnectionBatch> batch;
         std::unique_ptr<KROZUBStreamWriter> writer;
         std::vector<KROZUBBatchResult> results;
         // Here the batch begins after the restart, so it belongs to the new session and must
         // succeed, unlike the one in the last case.
         HRESULT hr = c.BeginBatch(batch);
         if (SUCCEEDED(hr))
           hr = batch->BeginPut({KROUnicodeString(name), small.size(), std::nullopt, {}}, writer);
         if (SUCCEEDED(hr)) hr = writer->Write(small.data(), small.size());
         if (SUCCEEDED(hr)) hr = writer->Commit({small.size(), Md5Of(small)});
         return SUCCEEDED(hr) ? batch->Commit(results) : hr;
       },
       S_OK, true},
      // The server lost the batch begun before: a clear failure, nothing stored.
      {"BatchBegunBefore", KROZUBOperation::Checkin,
       [&](KROZUBStoreConnection&, const std::string&) {
         std::vector<KROZUBBatchResult> results;
         const HRESULT hr = begun->Commit(results);
         begun.reset();
         return hr;
       },
       KRO_E_ZUB_RETRYABLE, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const AfterRestart& c = cases[i];
    SCOPED_TRACE(c.label);
    // The index keeps the streams of the cases apart: SmallPut, at index 2, stores case2_1.
    const std::string name = "case" + std::to_string(i) + "_1";
    // The ticket lists the case's own stream, the one used for warming up and the one that Get and
    // Stat look at.
    auto connection = Open({name, "warm_1", "kept_1"}, c.operation);
    std::vector<KROZUBStatEntry> entries;
    // This call makes the connection talk to the old server, so that there is a session to forget.
    // warm_1 is never stored, which does not matter, as only the call's own result is checked.
    ASSERT_HR(S_OK, connection->Stat({KROUnicodeString("warm_1")}, entries))
        << KROThreadError::Text().str();
    if (FAILED(c.expected)) {
      ASSERT_HR(S_OK, connection->BeginBatch(begun));
      std::unique_ptr<KROZUBStreamWriter> writer;
      ASSERT_HR(S_OK,
                begun->BeginPut({KROUnicodeString(name), small.size(), std::nullopt, {}}, writer));
      ASSERT_HR(S_OK, writer->Write(small.data(), small.size()));
      // The stream is complete but its batch is not, so the restart comes between the two commits.
      ASSERT_HR(S_OK, writer->Commit({small.size(), Md5Of(small)}));
    }
    Restart();
    EXPECT_HR(c.expected, c.run(*connection, name)) << KROThreadError::Text().str();
    if (FAILED(c.expected)) {
      EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("store " + url));
      EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("none of its streams was stored"));
    }
    // The connection keeps working under its new session.
    ASSERT_HR(S_OK, connection->Stat({KROUnicodeString(name)}, entries))
        << KROThreadError::Text().str();
    if (c.stores) {
      EXPECT_HR(S_OK, entries.at(0).result);
      // The expected bytes are chosen by the label's prefix, so a case that stores the large
      // stream must keep a label starting with Large.
      EXPECT_TRUE(Read(name) == (std::string(c.label).starts_with("Large") ? large : small));
    } else {
      EXPECT_HR(STG_E_FILENOTFOUND, entries.at(0).result);
    }
    begun.reset();  // never outlives its connection
  }
}

struct StagingCase {
  const char* label;
  bool serverHasStagingRoot;
  // Looked at only when the server has a staging root.
  bool shared;  // the server's staging root is the client's
  bool adopted;
};

TEST_F(StoreServer, ALargeFileIsSentWhenTheServerDoesNotShareTheStagingFolder) {
  const fs::path clientStaging = root.path() / "client-staging";
  const fs::path serverStaging = root.path() / "server-staging";
  const std::vector<StagingCase> cases = {
      {"Shared", true, true, true},
      {"NoStagingRoot", false, false, false},
      {"StagingElsewhere", true, false, false},
  };
  const std::string a = Bytes((3u << 20) + 7, 24), b = Bytes(10, 25);
  for (const StagingCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::create_directories(clientStaging);
    fs::create_directories(serverStaging);
    fs::create_directories(root.path() / "work");
    std::ofstream(root.path() / "work" / "a.bin", std::ios::binary) << a;
    std::ofstream(root.path() / "work" / "b.bin", std::ios::binary) << b;
    // The server is stopped before its log and store are deleted. Port 0 then makes Start take a
    // fresh port and a new url for this case.
    server.reset();
    port = 0;
    // Emptied per case, so the counts at the end cover this server alone.
    fs::remove(root.path() / "server.log");
    // Otherwise Read could find the streams a previous case had stored.
    fs::remove_all(root.path() / "store");
    Start(!c.serverHasStagingRoot ? std::string()
          : c.shared              ? clientStaging.string()
                                  : serverStaging.string());

    // The list below receives pointers to these two objects, so they have to outlive the check-in.
    KROZUBLFFileInfo first("a.bin", "CATPart", "a_large"), second("b.bin", "CATPart", "b_large");
    KROListPtrKROZUBLFFileInfo files;
    files.Append(&first);
    files.Append(&second);
    KROHashDico options(10);
    KROZUBLFStagingInfo staging(clientStaging.string(), clientStaging.string());
    unsigned char flag = 1;
    KROUnicodeString receipt;
    const KROUnicodeString connection("lf-server");
    const KROUnicodeString ticket = Ticket({"a_large", "b_large"}, KROZUBOperation::Checkin);
    const HRESULT hr = KROZUBClientLargeFile::CheckinLargeFile(
        ticket, KROUnicodeString(url), connection, options,
        KROUnicodeString((root.path() / "work").string()), files, staging, "vault",
        KRO_ZUB_LF_MARKER, flag, receipt);
    KROUnicodeString error;
    // Fetched before the assertion under the connection name used for the check-in, so that a
    // failure prints its reason.
    KROZUBClientErrors::getLastErrorMsg(connection, error);
    ASSERT_HR(S_OK, hr) << error.str();
    EXPECT_THAT(receipt.str(),
                HasSubstr("a_large:" + std::to_string(a.size()) + ":" + Md5Of(a).ToHex() + ";"));
    EXPECT_THAT(receipt.str(), HasSubstr("b_large:10:" + Md5Of(b).ToHex() + ";"));
    EXPECT_TRUE(Read("a_large") == a);
    EXPECT_TRUE(Read("b_large") == b);
    EXPECT_TRUE(kro_test::ReadFile(root.path() / "work" / "a.bin") == a) << "the source stays";
    // The marker names a folder below the client's staging folder; it must still exist, but hold
    // nothing.
    EXPECT_TRUE(fs::is_empty(clientStaging / KRO_ZUB_LF_MARKER)) << "the staging is cleaned";
    const std::vector<std::string> logged = LoggedOperations();
    const auto count = [&](const std::string& operation) {
      return std::count(logged.begin(), logged.end(), operation);
    };
    // When sharing works, both files are adopted and nothing is put. Otherwise a_large is tried
    // once and refused, and both files are then sent, which logs one adopt and two puts.
    EXPECT_EQ(c.adopted ? 2 : 1, count("adopt")) << "adopt is given up after its first refusal";
    EXPECT_EQ(c.adopted ? 0 : 2, count("put"));
  }
}

}  // namespace
