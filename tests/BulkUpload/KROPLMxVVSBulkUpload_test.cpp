// Bulk upload end to end: two stores, one of large files, and uploads through the send
// factory of a component created by name, to real local stores.
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROPLMxVVSTransactionKeeper.h"
#include "TwoStoresOneOfLargeFiles.h"

namespace {

using namespace send_test;

using Writes = std::vector<std::pair<std::string, std::string>>;

TEST(TwoStoresOneOfLargeFiles, TransactionHoldsBothStoresWithTheirReceiptsAndLists) {
  TwoStoresOneOfLargeFiles example;
  RecordingTransaction transaction(KROVVSTransaction::SAVE);
  RecordingObserver observer;
  TraceCapture trace;
  EXPECT_HR(S_OK, example.request.Send(*MakeSend(&transaction), observer));

  EXPECT_EQ(example.Writes(true), transaction.writes);
  EXPECT_TRUE(example.sandbox.Holds("AlphaStore", example.u1, example.a));
  EXPECT_TRUE(example.sandbox.Holds("AlphaStore", example.u2, example.b));
  EXPECT_TRUE(example.sandbox.Holds("BetaStore", example.u3, example.c));
  EXPECT_TRUE(
      InOrder(trace.Text(), {"KROPLMxVVSMassiveSend::Send Calling Large File URL detected\n",
                             "MassiveSend --> Checkin OK for store AlphaStore \n",
                             "KROPLMxVVSMassiveCopy compression value:0 \n",
                             "MassiveSend --> Checkin OK for store BetaStore \n"}));
}

// AlphaStore's check-in fails for U2 only: U1 reached the store, so AlphaStore is
// recorded with a receipt and a list naming U1 alone, before BetaStore.
TEST(TwoStoresOneOfLargeFiles, AFirstStoreThatFailsPartlyRecordsWhatItTook) {
  TwoStoresOneOfLargeFiles example(/*alphaFails=*/true);
  RecordingTransaction transaction(KROVVSTransaction::SAVE);
  RecordingObserver observer;
  XmlCapture xml;
  TraceCapture trace;
  const HRESULT result = example.request.Send(*MakeSend(&transaction), observer);

  // The request reports AlphaStore's failure although BetaStore, the last, succeeded.
  EXPECT_TRUE(FAILED(result));
  EXPECT_EQ((Writes{{"store_number", "2"},
                    {"store_1_name", "AlphaStore"},
                    {"store_1_receipt",
                     example.sandbox.Receipt("AlphaStore", {{example.u1, example.a}}, "files") +
                         "Protocol=largefileVVSurls=[" + Text(example.u1) + "]"},
                    {"store_2_name", "BetaStore"},
                    {"store_2_receipt", example.R2() + "VVSurls=[" + Text(example.u3) + "]"}}),
            transaction.writes);
  EXPECT_TRUE(example.sandbox.Holds("AlphaStore", example.u1, example.a));
  EXPECT_FALSE(example.sandbox.Stored("AlphaStore", example.u2));
  EXPECT_TRUE(example.sandbox.Holds("BetaStore", example.u3, example.c));
  EXPECT_TRUE(
      InOrder(trace.Text(), {"KROPLMxVVSMassiveCopy::Send KROZUBClient::CheckinLargeFile failed ",
                             "MassiveSend --> Checkin OK for store BetaStore \n"}));
  EXPECT_EQ(1, Occurrences(xml.Text(), ">HandleLargeFileTransfer() has failed</record>"))
      << xml.Text();
}

// Through the factory of a component created by class name, as the vault framework
// obtains it.
class BulkUploadThroughTheFactory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK,
              KROObjectModeler::CreateInstance(
                  "KROPLMxVVSComponent", IID_KROIVVSMassiveSendExtFactory, factory.PutVoid()));
    ASSERT_HR(S_OK, factory->CreateSend(*send.Put(), &transaction));
    // Two files per store: east, west and the archive of large files.
    for (const char* store : {"EastStore", "WestStore"}) {
      for (int k = 1; k <= 2; ++k) {
        const std::string name = std::string(store) + std::to_string(k);
        contents.push_back(Pattern(20000 * k + 1, static_cast<unsigned>(contents.size())));
        request.Add(sandbox.Source(name, contents.back()), sandbox.TargetIn(store, "bin", name));
        stores.push_back(store);
      }
    }
    for (int k = 1; k <= 2; ++k) {
      const std::string name = "archive" + std::to_string(k);
      contents.push_back(Pattern(150000 * k, static_cast<unsigned>(contents.size())));
      request.Add(LargeFile("archive/" + name + ".bin", contents.back()),
                  LargeFileTarget(PhysOid(0xA00 + k), "bin", name));
      stores.push_back("ArchiveStore");
    }
  }

  StoreSandbox sandbox{{{"EastStore"}, {"WestStore"}, {"ArchiveStore", true}}};
  RecordingTransaction transaction{KROVVSTransaction::SAVE};
  RecordingObserver observer;
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  KROOmxSR<KROIVVSMassiveSend> send;
  Request request;
  std::vector<std::string> contents;
  std::vector<std::string> stores;  // the store of each pair
};

TEST_F(BulkUploadThroughTheFactory, StoresHoldExactlyTheSourcesBytesAndTheTransactionEachStore) {
  EXPECT_HR(S_OK, request.Send(*send, observer));
  for (int k = 1; k <= request.to.Size(); ++k)
    EXPECT_TRUE(sandbox.Holds(stores[k - 1], request.to[k], contents[k - 1])) << k;
  // Large files first, then the ordinary stores in the order of their first URL.
  ASSERT_EQ(7u, transaction.writes.size());
  EXPECT_EQ((std::pair<std::string, std::string>{"store_number", "3"}), transaction.writes[0]);
  const char* names[] = {"ArchiveStore", "EastStore", "WestStore"};
  const char* kinds[] = {"files", "streams", "streams"};
  const int first[] = {5, 1, 3};
  for (int s = 0; s < 3; ++s) {
    const std::string number = std::to_string(s + 1);
    EXPECT_EQ((std::pair<std::string, std::string>{"store_" + number + "_name", names[s]}),
              transaction.writes[1 + 2 * s]);
    const int k = first[s];
    const std::string list = std::string(s == 0 ? "Protocol=largefile" : "") + "VVSurls=[" +
                             Text(request.to[k]) + "|" + Text(request.to[k + 1]) + "]";
    EXPECT_EQ(
        (std::pair<std::string, std::string>{
            "store_" + number + "_receipt",
            sandbox.Receipt(names[s],
                            {{request.to[k], contents[k - 1]}, {request.to[k + 1], contents[k]}},
                            kinds[s]) +
                list}),
        transaction.writes[2 + 2 * s]);
  }
}

// One stream of a store fails: the store's other stream is stored and recorded, with a
// receipt and a list naming exactly it, so the caller learns its URL; the other stores
// are not stopped.
TEST_F(BulkUploadThroughTheFactory, AStreamThatFailsLeavesTheOthersOfItsStoreRecorded) {
  // East's second source disappears before the request.
  std::filesystem::remove(sandbox.Root() / "sources" / "EastStore2");
  EXPECT_TRUE(FAILED(request.Send(*send, observer)));
  EXPECT_FALSE(sandbox.Stored("EastStore", request.to[2]));
  for (int k : {1, 3, 4, 5, 6})
    EXPECT_TRUE(sandbox.Holds(stores[k - 1], request.to[k], contents[k - 1])) << k;
  EXPECT_EQ(std::vector<std::string>{MarshalledName(request.to[1]).str()},
            sandbox.StreamNames("EastStore"));
  ASSERT_EQ(7u, transaction.writes.size());
  EXPECT_EQ((Writes{{"store_number", "3"}, {"store_1_name", "ArchiveStore"}}),
            Writes(transaction.writes.begin(), transaction.writes.begin() + 2));
  EXPECT_EQ((Writes{{"store_2_name", "EastStore"},
                    {"store_2_receipt",
                     sandbox.Receipt("EastStore", {{request.to[1], contents[0]}}, "streams") +
                         "VVSurls=[" + Text(request.to[1]) + "]"},
                    {"store_3_name", "WestStore"}}),
            Writes(transaction.writes.begin() + 3, transaction.writes.begin() + 6));
  // The observer heard the failed stream.
  EXPECT_NE(observer.events.end(),
            std::find_if(observer.events.begin(), observer.events.end(),
                         [](const std::string& e) { return e.rfind("PushError(", 0) == 0; }));
}

TEST_F(BulkUploadThroughTheFactory, InsideABegunTransactionOnlyTheKeeperHearsOfIt) {
  KROOmxSR<KROIVVSSoftComponentTransactionManager> manager;
  ASSERT_HR(S_OK, factory.QueryTo(IID_KROIVVSSoftComponentTransactionManager, &manager));
  ASSERT_HR(S_OK, manager->BeginTransaction(&transaction));
  EXPECT_HR(S_OK, request.Send(*send, observer));
  for (const char* store : {"EastStore", "WestStore", "ArchiveStore"})
    EXPECT_TRUE(sandbox.StreamNames(store).empty()) << store;
  EXPECT_TRUE(transaction.writes.empty());
  EXPECT_TRUE(observer.events.empty());
  KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  KROOmxArray<KROVVSUrl> targets;
  KROOmxArray<KROVVSUrl> sources;
  ASSERT_HR(S_OK, keeper->getVVSUrls(&transaction, targets, sources));
  EXPECT_EQ(request.to, targets);
  EXPECT_EQ(request.from, sources);
  EXPECT_HR(S_OK, keeper->removeTransaction(&transaction));
}

}  // namespace
