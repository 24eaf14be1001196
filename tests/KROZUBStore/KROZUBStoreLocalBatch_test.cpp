// The local store's batch: one sync for many streams, and the promise that nothing
// partial ever stands under a name, even after a power loss, checked through the sync
// the batch is given.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KROFileSystem.h"
#include "KROThreadError.h"
#include "KROZUBLocalStoreBackend.h"
#include "KROZUBStoreService.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Entries;
using kro_store_test::Md5Of;
using testing::AllOf;
using testing::Each;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Drives batched check-ins through a KROZUBStoreService whose local backend takes its two sync
// steps as functions from the fixture. Put admits a ticket, opens a writer that joins the batch,
// then writes and commits it; CommitBatch syncs the file system, gives the streams their names and
// syncs directories, with one result per stream. The injected functions count the file system
// syncs, note what the directory held at that moment, and return an error when a test sets one.
// Tests compare the results with direct reads of the backend and listings of the directory.
constexpr const char* kSecret = "batch-test-secret-0011223344556677";

std::string Read(KROZUBStoreBackend& backend, const std::string& name) {
  std::unique_ptr<KROZUBStreamReader> reader;
  if (FAILED(backend.Get(KROUnicodeString(name), reader))) return "<none>";
  std::string bytes;
  char buffer[4096];
  std::size_t got = 0;
  while (SUCCEEDED(reader->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

std::vector<std::string> Temporaries(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  // The records folder is searched too, so a leftover beside the records is found as well as one
  // beside the streams.
  for (const auto& d : {dir, dir / ".meta"}) {
    for (const std::string& name : Entries(d)) {
      // Searching backwards from position 0 can match only at index 0, so this is a prefix test:
      // ".tmp-1" counts, "a.tmp-1" does not.
      if (name.rfind(".tmp-", 0) == 0) found.push_back(name);
    }
  }
  return found;
}

// A store "Main" whose batches sync through a function the test controls.
struct LocalBatchTest : testing::Test {
  // Order matters: url is initialised by isolated.Configure with dir, and dir is built from root,
  // so all three must stay declared before url.
  kro_store_test::IsolatedStores isolated;
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  kro_test::TempDir root;
  std::filesystem::path dir = root.path() / "store";
  KROUnicodeString url{isolated.Configure("Main", dir)};
  // Read at the time of each sync, so a test can set a failure after SetUp; a failure code is
  // returned without syncing.
  HRESULT syncResult = S_OK;
  HRESULT directorySyncResult = S_OK;
  int syncs = 0;
  std::set<std::string> seenAtSync;
  // Borrowed: service owns the backend, so this is valid only while service lives.
  KROZUBLocalStoreBackend* backend = nullptr;
  std::unique_ptr<KROZUBStoreService> service;

  void SetUp() override {
    auto local = std::make_unique<KROZUBLocalStoreBackend>(
        dir.string(),
        [this](int fd) {
          ++syncs;
          // Taken before the real sync runs, so it shows what stands in the directory while the
          // bytes may not yet be durable.
          seenAtSync = Entries(dir);
          return SUCCEEDED(syncResult) ? KROFileSystem::SyncFileSystem(fd) : syncResult;
        },
        [this](int fd) {
          return SUCCEEDED(directorySyncResult) ? KROFileSystem::SyncDirectory(fd)
                                                : directorySyncResult;
        });
    // The address is taken before the move; moving the unique_ptr hands over ownership but leaves
    // the object where it is.
    backend = local.get();
    service = std::make_unique<KROZUBStoreService>(url, std::move(local));
  }
  // Signed with the secret the environment holds for "Main" and valid for 600 seconds, far longer
  // than a test runs.
  KROUnicodeString Ticket(std::vector<std::string> names) const {
    std::vector<KROUnicodeString> list(names.begin(), names.end());
    return KROZUBTicket::Issue(KROUnicodeString("Main"), kSecret, url, KROZUBOperation::Checkin,
                               list, static_cast<std::int64_t>(std::time(nullptr)) + 600);
  }
  // A null batch makes a put that stands alone. The first failing step decides the result, and the
  // later steps are skipped, since writer is set only if BeginPut succeeds.
  HRESULT Put(KROZUBStoreBatch* batch, const KROUnicodeString& ticket, const std::string& name,
              const std::string& bytes) {
    std::unique_ptr<KROZUBStreamWriter> writer;
    const KROMD5 digest = Md5Of(bytes);
    std::shared_ptr<const KROZUBTicketGrant> grant;
    HRESULT hr = service->Admit(ticket, grant);
    if (SUCCEEDED(hr)) {
      hr = service->BeginPut(*grant, KROUnicodeString(name), bytes.size(), &digest,
                             KROZUBTransferEncoding::Identity, writer, batch);
    }
    if (SUCCEEDED(hr)) hr = writer->Write(bytes.data(), bytes.size());
    if (SUCCEEDED(hr)) hr = writer->Commit({bytes.size(), digest});
    return hr;
  }
};

TEST_F(LocalBatchTest, NoNameIsGivenBeforeAllBytesAreDurableAndOneSyncServesTheBatch) {
  const KROUnicodeString ticket = Ticket({"a", "b", "c"});
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, service->BeginBatch(batch));
  // An empty stream sits between a small one and one of 9 MiB, so a stream without bytes must also
  // get its name and its result.
  const std::vector<std::string> contents = {Bytes(16384, 1), Bytes(0, 2),
                                             Bytes(9 * 1024 * 1024, 3)};
  for (std::size_t i = 0; i < contents.size(); ++i) {
    ASSERT_HR(S_OK,
              Put(batch.get(), ticket, std::string(1, static_cast<char>('a' + i)), contents[i]));
  }
  EXPECT_EQ(0, syncs) << "a writer of a batch does not sync on its own";

  std::vector<KROZUBBatchResult> results;
  ASSERT_HR(S_OK, service->CommitBatch(*batch, results));

  EXPECT_EQ(1, syncs);
  // At the moment of the sync a power loss would keep only hidden files: no name yet.
  EXPECT_THAT(seenAtSync, Each(StartsWith(".")));
  EXPECT_EQ(4u, seenAtSync.size()) << ".meta and three temporary files";
  ASSERT_EQ(3u, results.size());
  // Results are matched with contents by index, so they must come in the order in which the
  // streams were put.
  for (std::size_t i = 0; i < contents.size(); ++i) {
    EXPECT_HR(S_OK, results[i].result);
    EXPECT_TRUE(results[i].info.md5 == Md5Of(contents[i]));
    EXPECT_TRUE(Read(*backend, results[i].name.str()) == contents[i]) << results[i].name.str();
  }
  EXPECT_THAT(Temporaries(dir), testing::IsEmpty());
}

TEST_F(LocalBatchTest, FailedSyncLeavesNothingOfTheBatchVisibleAndKeepsOlderStreams) {
  const KROUnicodeString ticket = Ticket({"old", "new"});
  const std::string before = Bytes(300, 1);
  ASSERT_HR(S_OK, Put(nullptr, ticket, "old", before));
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, service->BeginBatch(batch));
  ASSERT_HR(S_OK, Put(batch.get(), ticket, "old", Bytes(400, 2)));
  ASSERT_HR(S_OK, Put(batch.get(), ticket, "new", Bytes(500, 3)));
  // Set after the puts, so the older stream is stored with a working sync and the failure hits the
  // commit of the batch.
  syncResult = STG_E_MEDIUMFULL;

  std::vector<KROZUBBatchResult> results;
  EXPECT_HR(STG_E_MEDIUMFULL, service->CommitBatch(*batch, results));

  ASSERT_EQ(2u, results.size());
  for (const KROZUBBatchResult& result : results) EXPECT_HR(STG_E_MEDIUMFULL, result.result);
  EXPECT_TRUE(Read(*backend, "old") == before);
  EXPECT_EQ("<none>", Read(*backend, "new"));
  EXPECT_THAT(Temporaries(dir), testing::IsEmpty());
  EXPECT_THAT(KROThreadError::Text().str(), AllOf(HasSubstr("new"), HasSubstr(url.str()),
                                                  HasSubstr("full"), Not(HasSubstr(ticket.str()))));
}

// Names that could not be made durable are taken back: every entry fails, and the store
// holds nothing the failed entries name (nor their records), so a receipt of the
// entries that succeeded is exactly what the store holds.
TEST_F(LocalBatchTest, FailedDirectorySyncTakesTheNamesBack) {
  const KROUnicodeString ticket = Ticket({"kept", "a", "b"});
  ASSERT_HR(S_OK, Put(nullptr, ticket, "kept", Bytes(100, 1)));
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, service->BeginBatch(batch));
  ASSERT_HR(S_OK, Put(batch.get(), ticket, "a", Bytes(200, 2)));
  ASSERT_HR(S_OK, Put(batch.get(), ticket, "b", Bytes(300, 3)));
  // The file system sync still succeeds, so the commit gets past it and fails at the directory
  // sync.
  directorySyncResult = STG_E_WRITEFAULT;

  std::vector<KROZUBBatchResult> results;
  EXPECT_HR(STG_E_WRITEFAULT, service->CommitBatch(*batch, results));

  ASSERT_EQ(2u, results.size());
  for (const KROZUBBatchResult& result : results) EXPECT_HR(STG_E_WRITEFAULT, result.result);
  EXPECT_EQ("<none>", Read(*backend, "a"));
  EXPECT_EQ("<none>", Read(*backend, "b"));
  EXPECT_TRUE(Read(*backend, "kept") == Bytes(100, 1));
  EXPECT_EQ((std::set<std::string>{".meta", "kept"}), Entries(dir));
  EXPECT_EQ((std::set<std::string>{".lock", "kept.json"}), Entries(dir / ".meta"))
      << "no record of a or b";
}

TEST_F(LocalBatchTest, AStreamThatCannotTakeItsNameFailsAloneAfterTheSync) {
  // A directory with something in it already stands under the name, and a file cannot replace it.
  std::filesystem::create_directories(dir / "blocked" / "inside");
  const KROUnicodeString ticket = Ticket({"blocked", "fine"});
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, service->BeginBatch(batch));
  ASSERT_HR(S_OK, Put(batch.get(), ticket, "blocked", Bytes(10, 1)));
  ASSERT_HR(S_OK, Put(batch.get(), ticket, "fine", Bytes(20, 2)));

  std::vector<KROZUBBatchResult> results;
  const HRESULT hr = service->CommitBatch(*batch, results);

  EXPECT_TRUE(FAILED(hr));
  ASSERT_EQ(2u, results.size());
  // The batch returns the error of the stream that failed, while the other stream keeps its own
  // S_OK.
  EXPECT_HR(hr, results[0].result);
  EXPECT_HR(S_OK, results[1].result);
  EXPECT_TRUE(Read(*backend, "fine") == Bytes(20, 2));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "blocked" / "inside"));
  EXPECT_THAT(Temporaries(dir), testing::IsEmpty());
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("blocked"));
}

TEST_F(LocalBatchTest, JoiningABatchStillNeedsTheTicket) {
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, service->BeginBatch(batch));
  // The ticket is genuine but covers "other", not "s". The refused stream must not join, so the
  // batch stays empty and commits with S_OK.
  EXPECT_HR(E_ACCESSDENIED, Put(batch.get(), Ticket({"other"}), "s", "bytes"));

  std::vector<KROZUBBatchResult> results;
  EXPECT_HR(S_OK, service->CommitBatch(*batch, results));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(0, syncs) << "an empty batch touches nothing";
  EXPECT_EQ("<none>", Read(*backend, "s"));
}

}  // namespace
