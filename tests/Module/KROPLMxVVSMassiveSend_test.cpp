// The massive send to ordinary stores: what it refuses, what it defers to the keeper,
// what reaches the stores, the observer and the audit log, and what a failing store
// does to the request. Real local stores in a sandbox; large files are tested in
// tests/BulkUpload, which controls the process-wide large-file roots.
#include <nlohmann/json.hpp>
#include <sstream>

#include "../BulkUpload/SendTestSupport.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROPLMxVVSTransactionKeeper.h"
#include "KROVVSInterfaceIds.h"
#include "KROVVSObserverServices.h"

namespace {

using namespace send_test;

// One query and its expected answer. The name becomes the suffix of the test's name, so within the
// table it has to be unique and made of letters, digits or underscores, as GoogleTest requires.
struct InterfaceCase {
  const char* name;
  const IID* iid;
  HRESULT result;
};

class MassiveSendInterfaces : public testing::TestWithParam<InterfaceCase> {};

TEST_P(MassiveSendInterfaces, AnswerOnlyTheTwoBulkSendInterfaces) {
  const InterfaceCase& c = GetParam();
  auto send = MakeSend(nullptr);
  // Starts as a non-null value so that a refused query has to write null itself. Starting from
  // nullptr, the check in the else branch would pass even if nothing had been written.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_HR(c.result, send->QueryInterface(*c.iid, &out));
  if (SUCCEEDED(c.result)) {
    // Both interfaces are answered with the object's own address, which is what lets the cast from
    // void* below work for the MassiveSend2 row too.
    EXPECT_EQ(static_cast<void*>(send.Get()), out);
    // The query added one reference: releasing it leaves the creation reference.
    EXPECT_EQ(1u, static_cast<KROIVVSMassiveSend*>(out)->Release());
  } else {
    EXPECT_EQ(nullptr, out);
    // AddRef returns the new count: the creation reference plus this one makes 2. A reference
    // leaked by the refused query would make it 3.
    EXPECT_EQ(2u, send->AddRef()) << "a refused query adds no reference";
    // Gives back the reference taken for the count, leaving the last one to the smart pointer.
    send->Release();
  }
}

// The table holds two accepted identifiers and three refused ones. The basic unknown is among the
// refused, so a caller has to ask for one of the two send interfaces explicitly.
INSTANTIATE_TEST_SUITE_P(
    Rows, MassiveSendInterfaces,
    testing::Values(InterfaceCase{"MassiveSend", &IID_KROIVVSMassiveSend, S_OK},
                    InterfaceCase{"MassiveSend2", &IID_KROIVVSMassiveSend2, S_OK},
                    InterfaceCase{"BasicUnknown", &IID_KROIUnknown, E_NOINTERFACE},
                    InterfaceCase{"MassiveCopy", &IID_KROIVVSMassiveCopy, E_NOINTERFACE},
                    InterfaceCase{"SendFactory", &IID_KROIVVSMassiveSendExtFactory, E_NOINTERFACE}),
    [](const testing::TestParamInfo<InterfaceCase>& p) { return std::string(p.param.name); });

// The identifier is a supported one, so E_INVALIDARG can only come from the null pointer and not
// from an unknown interface.
TEST(MassiveSendInterfaces, RefuseANullOut) {
  auto send = MakeSend(nullptr);
  EXPECT_HR(E_INVALIDARG, send->QueryInterface(IID_KROIVVSMassiveSend, nullptr));
}

// GoogleTest builds a new fixture for each test, so the stores, the recorded events and the
// recorded writes start empty every time. Two stores are enough to show how a request is split and
// how one store's outcome affects the other.
class MassiveSend : public testing::Test {
 protected:
  StoreSandbox sandbox{{{"NorthStore"}, {"SouthStore"}}};
  RecordingObserver observer;
  RecordingTransaction transaction{KROVVSTransaction::SAVE};

  // Looks at every stream name in both stores and not just at the requested targets, so a partial
  // stream left under some other name counts as well.
  bool StoresAreEmpty() const {
    return sandbox.StreamNames("NorthStore").empty() && sandbox.StreamNames("SouthStore").empty();
  }
};

// S_FALSE is a success code: SUCCEEDED is true for it, and a caller who needs to know that nothing
// was sent must compare with S_FALSE. The trace is compared whole, so the return comes before the
// line that counts the files.
TEST_F(MassiveSend, EmptyRequestAnswersSFalseAfterTheFirstTraceOnly) {
  AuditCapture audit;
  TraceCapture trace;
  Request request;
  EXPECT_HR(S_FALSE, request.Send(*MakeSend(&transaction), observer));
  EXPECT_EQ("KROPLMxVVSMassiveSend::Send {\n", trace.Text());
  EXPECT_TRUE(transaction.writes.empty());
  EXPECT_EQ("", audit.Text());
}

// One refused request. The trace is the complete expected text, which pins down how far the send
// got before it gave up.
struct RefusalCase {
  const char* name;
  // Target positions (into North, North, South URLs) of the request's pairs.
  std::vector<int> targets;
  // Sources added with no target of their own. Two pairs and one extra source give three sources
  // against two targets.
  int extraSources;
  const char* trace;
};

class MassiveSendRefusal : public MassiveSend, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MassiveSendRefusal, SendsAndWritesNothing) {
  const RefusalCase& c = GetParam();
  const KROVVSUrl targets[] = {sandbox.TargetIn("NorthStore", "bin", "a"),
                               sandbox.TargetIn("NorthStore", "bin", "b"),
                               sandbox.TargetIn("SouthStore", "bin", "c")};
  Request request;
  int n = 0;
  // The counter gives the sources different names (s1, s2 and so on), so in the duplicate rows the
  // target is the only thing that repeats.
  for (int position : c.targets)
    request.Add(sandbox.Source("s" + std::to_string(++n), "bytes"), targets[position]);
  // Appends to the source array alone, bypassing Add, which is how the two arrays come to differ
  // in length.
  for (int k = 0; k < c.extraSources; ++k) request.from.Append(sandbox.Source("extra", "more"));

  // The captures open after the request has been built, so the text compared below is that of the
  // send alone.
  AuditCapture audit;
  TraceCapture trace;
  EXPECT_HR(E_INVALIDARG, request.Send(*MakeSend(&transaction), observer));
  // For a duplicate target the text ends at "Before Loop" with no "After Loop": the refusal falls
  // while the pairs are being gone through, before a byte has reached a store.
  EXPECT_EQ(c.trace, trace.Text());
  EXPECT_TRUE(StoresAreEmpty());
  EXPECT_TRUE(transaction.writes.empty());
  EXPECT_TRUE(observer.events.empty());
  EXPECT_EQ("", audit.Text());
}

// In DuplicateTarget the first and third pairs both go to North's "a". In
// DuplicateAmongOtherStores the first and fourth go to South's "c" with two North targets between
// them, so a check of neighbouring pairs alone would not find it.
INSTANTIATE_TEST_SUITE_P(
    Rows, MassiveSendRefusal,
    testing::Values(
        // Source k is uploaded as target k: without a target for every source nothing
        // can be paired.
        RefusalCase{"MoreSourcesThanTargets", {0, 2}, 1, "KROPLMxVVSMassiveSend::Send {\n"},
        RefusalCase{"DuplicateTarget",
                    {0, 1, 0},
                    0,
                    "KROPLMxVVSMassiveSend::Send {\n"
                    "KROPLMxVVSMassiveSend::Send MassiveSend has 3  file(s) to send\n "
                    "KROPLMxVVSMassiveSend::Send Before Loop\n"},
        RefusalCase{"DuplicateAmongOtherStores",
                    {2, 0, 1, 2},
                    0,
                    "KROPLMxVVSMassiveSend::Send {\n"
                    "KROPLMxVVSMassiveSend::Send MassiveSend has 4  file(s) to send\n "
                    "KROPLMxVVSMassiveSend::Send Before Loop\n"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// Covers both sides of the switch: while the transaction is started in the keeper, the send hands
// its pairs over and returns S_OK without touching a store. After the end, the same call uploads.
TEST_F(MassiveSend, BegunTransactionOnlyRecordsThePairsInTheKeeper) {
  // The send consults this same process-wide instance, so the record added here is the one that
  // changes its behaviour.
  KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  ASSERT_NE(nullptr, keeper);
  ASSERT_HR(S_OK, keeper->addNewTransaction(&transaction));
  Request request;
  request.Add(sandbox.Source("a", "first"), sandbox.TargetIn("NorthStore", "bin", "a"));
  request.Add(sandbox.Source("b", "second"), sandbox.TargetIn("SouthStore", "bin", "b"));

  {
    // The block closes both captures before the second send, which produces traces and audit
    // records of its own.
    AuditCapture audit;
    TraceCapture trace;
    EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
    // The trace stops at the storing message and never reaches "Before Loop", so the deferral is
    // decided ahead of the pass over the pairs.
    EXPECT_EQ(
        "KROPLMxVVSMassiveSend::Send {\n"
        "KROPLMxVVSMassiveSend::Send MassiveSend has 2  file(s) to send\n "
        "KROPLMxVVSMassiveSend::Send Transaction started storing ZUB and file URLs",
        trace.Text());
    EXPECT_EQ("", audit.Text());
  }
  EXPECT_TRUE(StoresAreEmpty());
  EXPECT_TRUE(transaction.writes.empty());
  KROOmxArray<KROVVSUrl> targets;
  KROOmxArray<KROVVSUrl> sources;
  // The keeper takes targets first and sources second, the reverse of the order in which Send
  // takes its lists. Both have the same type, so a swap would compile.
  ASSERT_HR(S_OK, keeper->getVVSUrls(&transaction, targets, sources));
  EXPECT_EQ(request.to, targets);
  EXPECT_EQ(request.from, sources);

  // Once the transaction has ended, the same request travels.
  ASSERT_HR(S_OK, keeper->endTransaction(&transaction));
  // The ended record is still in the keeper at this point, so what defers a send is the started
  // state and not the mere presence of a record.
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  // These arrays count from 1: to[1] is the target of the first pair added.
  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[1], "first"));
  EXPECT_TRUE(sandbox.Holds("SouthStore", request.to[2], "second"));
  // The keeper outlives the test, so the record has to be taken out by hand.
  EXPECT_HR(S_OK, keeper->removeTransaction(&transaction));
}

TEST_F(MassiveSend, StoreLookupFailureSendsAndWritesNothing) {
  // Only a large-file store: an ordinary URL has no store.
  StoreSandbox largeOnly({{"OnlyLargeFiles", true}});
  Request request;
  request.Add(largeOnly.Source("a", "bytes"), ZubUrl(PhysOid(7), "bin", "a"));
  AuditCapture audit;
  TraceCapture trace;
  EXPECT_HR(E_FAIL, request.Send(*MakeSend(&transaction), observer));
  const std::string text = trace.Text();
  // The split has already counted the URL as ordinary (0 large, 1 ordinary), so the failure comes
  // from the step after it, where a store is looked up for that URL.
  EXPECT_TRUE(
      InOrder(text, {"KROPLMxVVSMassiveSend::Send SplitUrlListByOrigin ToUrlLargeFileList:0 "
                     "oToUrlWithoutLargeFileList:1\n"}));
  // A successful upload traces its compression value before the check-in result. Its absence shows
  // that the send stopped before any check-in was prepared.
  EXPECT_EQ(std::string::npos, text.find("compression")) << text;
  EXPECT_TRUE(transaction.writes.empty());
  EXPECT_TRUE(observer.events.empty());
  EXPECT_EQ("", audit.Text());
}

TEST_F(MassiveSend, UploadsAStoreWithItsTracesReceiptAndObserverEvents) {
  Request request;
  // The two sizes add up to 70000 + 3 = 70003, the total that the observer must be told at the
  // start.
  const std::string first = Pattern(70000, 1);
  const std::string second = Pattern(3, 2);
  request.Add(sandbox.Source("first.bin", first), sandbox.TargetIn("NorthStore", "bin", "first"));
  request.Add(sandbox.Source("second.txt", second),
              sandbox.TargetIn("NorthStore", "txt", "second"));

  TraceCapture trace;
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));

  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[1], first));
  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[2], second));
  // The recorded receipt is the store's own receipt followed by the target URLs in request order,
  // separated by "|" inside "VVSurls=[...]".
  const std::string receipt =
      sandbox.Receipt("NorthStore", {{request.to[1], first}, {request.to[2], second}}, "streams") +
      "VVSurls=[" + Text(request.to[1]) + "|" + Text(request.to[2]) + "]";
  // Compared as a whole list, so the order counts too: the number of stores, then name and receipt
  // for the store. Two files in one store still give store_number 1.
  EXPECT_EQ(
      (std::vector<std::pair<std::string, std::string>>{
          {"store_number", "1"}, {"store_1_name", "NorthStore"}, {"store_1_receipt", receipt}}),
      transaction.writes);
  // The pieces must appear in this order. The split reports the large-file list first with 0 URLs,
  // then the ordinary list with 2, and the summary line repeats both counts.
  EXPECT_TRUE(InOrder(
      trace.Text(),
      {"KROPLMxVVSMassiveSend::Send {\n",
       "KROPLMxVVSMassiveSend::Send MassiveSend has 2  file(s) to send\n ",
       "KROPLMxVVSMassiveSend::Send Before Loop\n", "KROPLMxVVSMassiveSend::Send After Loop\n",
       "Transaction type: SAVE",
       "KROPLMxVVSMassiveSend::SplitUrlListByOrigin Target URL list large file\n url nbr:0\n",
       "KROPLMxVVSMassiveSend::SplitUrlListByOrigin Target URL list no large file\n url nbr:2\n",
       "url 1:" + Text(request.to[1]) + " \n", "url 2:" + Text(request.to[2]) + " \n",
       "KROPLMxVVSMassiveSend::Send SplitUrlListByOrigin ToUrlLargeFileList:0 "
       "oToUrlWithoutLargeFileList:2\n",
       "url nbr:2\n", "KROPLMxVVSMassiveSend::Send fileURLs\n",
       "url 1:" + Text(request.from[1]) + " \n", "KROPLMxVVSMassiveCopy compression value:0 \n",
       "MassiveSend --> Checkin OK for store NorthStore \n",
       "KROPLMxVVSMassiveSend::_fillVVSTransaction VVSTransaction OK\n "}));
  EXPECT_EQ(std::string::npos, trace.Text().find("Large File URL detected"));

  // Stops the test on an empty list, since front() and back() on an empty vector are undefined.
  ASSERT_FALSE(observer.events.empty());
  EXPECT_EQ("Start(70003,2)", observer.events.front());
  EXPECT_EQ("End", observer.events.back());
  // One EndFile per stream. Counting them leaves open which other events the check-in sends
  // between start and end.
  EXPECT_EQ(2, std::count(observer.events.begin(), observer.events.end(), "EndFile"));
}

TEST_F(MassiveSend, CompressedCheckinStoresTheOriginalBytes) {
  sandbox.Set("KRO_ZUB_COMPRESS_CHECKIN", "true");
  Request request;
  // A run of one repeated byte compresses very well, so if the compressed form were what stayed in
  // the store, it would differ clearly from these 50000 bytes.
  const std::string bytes(50000, 'z');
  request.Add(sandbox.Source("z", bytes), sandbox.TargetIn("SouthStore", "bin", "z"));
  TraceCapture trace;
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  EXPECT_TRUE(sandbox.Holds("SouthStore", request.to[1], bytes));
  // The value is 1 here and 0 in the plain upload test, which shows that the setting reached the
  // check-in.
  EXPECT_TRUE(InOrder(trace.Text(), {"KROPLMxVVSMassiveCopy compression value:1 \n"}));
}

// Digest k belongs to pair k. The pairs go to different stores, so each digest has to follow its
// stream through the split for both checks to pass.
TEST_F(MassiveSend, DigestsAreCheckedWhenThereIsOnePerStream) {
  Request request;
  request.Add(sandbox.Source("a", "alpha"), sandbox.TargetIn("NorthStore", "bin", "a"));
  request.Add(sandbox.Source("b", "beta"), sandbox.TargetIn("SouthStore", "bin", "b"));
  request.md5s.Append(Md5Of("alpha"));
  request.md5s.Append(Md5Of("beta"));
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[1], "alpha"));
  EXPECT_TRUE(sandbox.Holds("SouthStore", request.to[2], "beta"));
}

TEST_F(MassiveSend, AStreamWithAWrongDigestIsNotStoredAndItsStoreNotRecorded) {
  Request request;
  request.Add(sandbox.Source("a", "alpha"), sandbox.TargetIn("NorthStore", "bin", "a"));
  request.Add(sandbox.Source("b", "beta"), sandbox.TargetIn("SouthStore", "bin", "b"));
  request.md5s.Append(Md5Of("not alpha"));
  request.md5s.Append(Md5Of("beta"));
  // Any failure code is accepted here. What matters is that the error of one store reaches the
  // caller although the other store succeeded.
  EXPECT_TRUE(FAILED(request.Send(*MakeSend(&transaction), observer)));
  EXPECT_FALSE(sandbox.Stored("NorthStore", request.to[1]));
  EXPECT_TRUE(sandbox.StreamNames("NorthStore").empty()) << "no partial stream under any name";
  EXPECT_TRUE(sandbox.Holds("SouthStore", request.to[2], "beta"));
  // Three writes are one store's worth: number, name and receipt. North was refused, so South is
  // recorded as store 1 although its pair came second.
  ASSERT_EQ(3u, transaction.writes.size());
  EXPECT_EQ((std::pair<std::string, std::string>{"store_1_name", "SouthStore"}),
            transaction.writes[1]);
}

TEST_F(MassiveSend, DigestsThatDoNotMatchTheRequestInNumberAreIgnored) {
  Request request;
  request.Add(sandbox.Source("a", "alpha"), sandbox.TargetIn("NorthStore", "bin", "a"));
  request.Add(sandbox.Source("b", "beta"), sandbox.TargetIn("NorthStore", "bin", "b"));
  // One digest for two streams, and a wrong one on purpose: checking it against the first stream
  // would fail the request, so S_OK proves that it was left out.
  request.md5s.Append(Md5Of("wrong"));
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[1], "alpha"));
  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[2], "beta"));
}

TEST_F(MassiveSend, WithoutATransactionUploadsAndWritesNoValue) {
  Request request;
  request.Add(sandbox.Source("a", "alpha"), sandbox.TargetIn("NorthStore", "bin", "a"));
  request.Add(sandbox.Source("b", "beta"), sandbox.TargetIn("SouthStore", "bin", "b"));
  TraceCapture trace;
  EXPECT_HR(S_OK, request.Send(*MakeSend(nullptr), observer));
  EXPECT_TRUE(sandbox.Holds("NorthStore", request.to[1], "alpha"));
  EXPECT_TRUE(sandbox.Holds("SouthStore", request.to[2], "beta"));
  const std::string text = trace.Text();
  EXPECT_TRUE(InOrder(text, {"Transaction type: neither a SAVE nor an IMPORT"}));
  // The line appears once per store even with no transaction to fill, so it does not prove that
  // values were written.
  EXPECT_EQ(2,
            Occurrences(text, "KROPLMxVVSMassiveSend::_fillVVSTransaction VVSTransaction OK\n "));
}

// Which store fails decides nothing: the request reports the failure, the other store
// is stored and recorded under the first store number.
class MassiveSendFailingStore : public MassiveSend, public testing::WithParamInterface<bool> {};

TEST_P(MassiveSendFailingStore, OtherStoreGoesThroughAndTheFailureIsReported) {
  // The flag only changes the order of the pairs, and with it which store the request names first.
  // Every expectation below holds for both orders.
  const bool failingFirst = GetParam();
  const KROVVSUrl good = sandbox.TargetIn("NorthStore", "bin", "good");
  const KROVVSUrl bad = sandbox.TargetIn("SouthStore", "bin", "bad");
  const KROVVSUrl goodSource = sandbox.Source("good", "good bytes");
  const KROVVSUrl badSource = sandbox.MissingSource("gone");

  // The code the failing store gives on its own.
  Request alone;
  alone.Add(badSource, bad);
  // The trial send gets its own transaction, so its writes do not mix with those counted further
  // down.
  RecordingTransaction other;
  // The code is measured and not written out as a constant: the mixed request must return exactly
  // what the failing store returns alone.
  const HRESULT failure = alone.Send(*MakeSend(&other), observer);
  ASSERT_TRUE(FAILED(failure));

  Request request;
  if (failingFirst) request.Add(badSource, bad);
  request.Add(goodSource, good);
  if (!failingFirst) request.Add(badSource, bad);
  // Opened after the trial send, which fails too. Otherwise the single error record expected below
  // would be counted twice.
  XmlCapture xml;
  TraceCapture trace;
  EXPECT_HR(failure, request.Send(*MakeSend(&transaction), observer));

  EXPECT_TRUE(sandbox.Holds("NorthStore", good, "good bytes"));
  EXPECT_FALSE(sandbox.Stored("SouthStore", bad));
  EXPECT_TRUE(sandbox.StreamNames("SouthStore").empty());
  ASSERT_EQ(3u, transaction.writes.size());
  // store_number counts the stores of the request, the failed one included, while the numbered
  // entries cover only stores that succeeded. A reader of these values can therefore see 2 here
  // and find no store_2_name.
  EXPECT_EQ((std::pair<std::string, std::string>{"store_number", "2"}), transaction.writes[0]);
  EXPECT_EQ((std::pair<std::string, std::string>{"store_1_name", "NorthStore"}),
            transaction.writes[1]);
  EXPECT_EQ("store_1_receipt", transaction.writes[2].first);
  EXPECT_TRUE(InOrder(trace.Text(), {"KROPLMxVVSMassiveSend::Send --> Checkin FAILED "}));
  EXPECT_EQ(1, Occurrences(xml.Text(), ">KROZUBClient::Checkin() has failed</record>"))
      << xml.Text();
  EXPECT_TRUE(InOrder(xml.Text(),
                      {"framework=\"VVS\" severity=\"Error\"", "code=\"0\" module=\"ImplMx\""}));
}

// Bool() runs the test with false and true, and the name generator turns them into readable
// suffixes.
INSTANTIATE_TEST_SUITE_P(Order, MassiveSendFailingStore, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "FailingFirst" : "FailingLast");
                         });

TEST_F(MassiveSend, WritesTheAuditRecordsOfTheRequestAndOfEachStore) {
  Request request;
  // The sizes are 5, 7 and 2 bytes. North receives "a" and "c", 5 + 2 = 7, and South receives "b",
  // 7. The third pair returns to North after South, so North's records also show that its streams
  // were grouped into one check-in.
  request.Add(sandbox.Source("a", "12345"), sandbox.TargetIn("NorthStore", "bin", "a"));
  request.Add(sandbox.Source("b", "1234567"), sandbox.TargetIn("SouthStore", "bin", "b"));
  request.Add(sandbox.Source("c", "12"), sandbox.TargetIn("NorthStore", "bin", "c"));
  AuditCapture audit;
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));

  std::vector<nlohmann::json> records;
  std::istringstream lines(audit.Text());
  // The audit log holds one JSON object per line. A line that does not parse throws and fails the
  // test.
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  // Six records: one opening the request, a begin and an end for each of two stores, and one
  // closing the request.
  ASSERT_EQ(6u, records.size()) << audit.Text();
  for (const auto& record : records) EXPECT_EQ("Perfo", record["category"]);
  const auto event = [&](int i) { return records[i]["event"].get<std::string>(); };
  const auto operation = [&](int i) { return records[i]["operation"].get<std::string>(); };
  EXPECT_EQ("ZUBInfoBegin", event(0));
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this prefix.
  EXPECT_EQ(0u, operation(0).rfind("ZUBCheckin_", 0));
  EXPECT_EQ("ZUBBegin", event(1));
  EXPECT_EQ(0u, operation(1).rfind("ZUBCheckin_NorthStore_", 0));
  EXPECT_EQ("ZUBEnd", event(2));
  EXPECT_EQ("ZUBCheckin_", operation(2));
  EXPECT_EQ("7", records[2]["WrittenBytes"]);
  EXPECT_EQ("ZUBBegin", event(3));
  // "ZUBCheckin_NorthStore_" and "ZUBCheckin_SouthStore_" are both 22 characters long, so
  // substr(22) leaves what follows the prefix, where the store counter begins. Renaming a store
  // means adjusting that offset.
  EXPECT_EQ(0u, operation(3).rfind("ZUBCheckin_SouthStore_", 0));
  // The store counter runs across stores of the process, one step per store.
  EXPECT_EQ(std::stoi(operation(1).substr(22)) + 1, std::stoi(operation(3).substr(22)));
  EXPECT_EQ("7", records[4]["WrittenBytes"]);
  EXPECT_EQ("ZUBInfoEnd", event(5));
  EXPECT_EQ("ZUBCheckin_", operation(5));
  // Counts the streams of the whole request, 2 in North and 1 in South, and like the byte counts
  // it is logged as a string.
  EXPECT_EQ("3", records[5]["nbUploadedStreams"]);
}

// Exercises the overloads of Send that take lists of pointers in place of arrays and have no
// parameter for digests.
class MassiveSendLists : public MassiveSend {
 protected:
  // Pointers to the request's URLs, in order.
  static KROListPtrKROVVSUrl Pointers(KROOmxArray<KROVVSUrl>& urls) {
    // The list points into the caller's array, so that array must stay alive and must not grow
    // while the list is in use.
    KROListPtrKROVVSUrl list;
    for (int k = 1; k <= urls.Size(); ++k) list.Append(&urls[k]);
    return list;
  }
};

// Two sources against three targets. This overload answers E_FAIL, where the array form answers
// E_INVALIDARG for surplus sources, and it does so before even the opening trace line.
TEST_F(MassiveSendLists, ListsOfDifferentLengthsAreRefusedWithoutATrace) {
  KROOmxArray<KROVVSUrl> from;
  KROOmxArray<KROVVSUrl> to;
  from.Append(sandbox.Source("a", "a"));
  from.Append(sandbox.Source("b", "b"));
  to.Append(sandbox.TargetIn("NorthStore", "bin", "a"));
  to.Append(sandbox.TargetIn("NorthStore", "bin", "b"));
  to.Append(sandbox.TargetIn("NorthStore", "bin", "c"));
  TraceCapture trace;
  EXPECT_HR(E_FAIL, MakeSend(&transaction)
                        ->Send(Pointers(from), Pointers(to), observer, 0, nullptr,
                               KROIVVSMassiveSend::ContinueOnError));
  EXPECT_EQ("", trace.Text());
  EXPECT_TRUE(StoresAreEmpty());
}

TEST_F(MassiveSendLists, ListsAreSentWithoutDigests) {
  KROOmxArray<KROVVSUrl> from;
  KROOmxArray<KROVVSUrl> to;
  from.Append(sandbox.Source("a", "alpha"));
  to.Append(sandbox.TargetIn("NorthStore", "bin", "a"));
  TraceCapture trace;
  EXPECT_HR(S_OK, MakeSend(&transaction)
                      ->Send(Pointers(from), Pointers(to), observer, 0, nullptr,
                             KROIVVSMassiveSend::ContinueOnError));
  EXPECT_TRUE(sandbox.Holds("NorthStore", to[1], "alpha"));
  // Nothing follows "is " in the trace: the check-in ran with an empty checksum.
  EXPECT_TRUE(InOrder(trace.Text(), {"ZUB getStreamChecksum is \n"}));
  // "alpha" is 5 bytes in a single stream.
  EXPECT_EQ("Start(5,1)", observer.events.front());
}

TEST_F(MassiveSendLists, WithoutAnObserverTheFrameworksObserverHearsTheCheckin) {
  KROOmxArray<KROVVSUrl> from;
  KROOmxArray<KROVVSUrl> to;
  from.Append(sandbox.Source("a", "alpha"));
  from.Append(sandbox.Source("b", "beta"));
  to.Append(sandbox.TargetIn("NorthStore", "bin", "a"));
  to.Append(sandbox.TargetIn("SouthStore", "bin", "b"));
  RecordingObserver host;
  // The installed pointer refers to a local object and the service keeps it beyond this call, so
  // it has to be withdrawn before the test returns.
  KROVVSObserverServices::InstallVVSObserver(&host);
  // The result is kept and checked later, so that the observer is uninstalled before any
  // expectation runs.
  const HRESULT result =
      MakeSend(&transaction)
          ->Send(Pointers(from), Pointers(to), nullptr, KROIVVSMassiveSend::StopOnError);
  KROVVSObserverServices::InstallVVSObserver(nullptr);
  EXPECT_HR(S_OK, result);
  EXPECT_TRUE(sandbox.Holds("NorthStore", to[1], "alpha"));
  EXPECT_TRUE(sandbox.Holds("SouthStore", to[2], "beta"));
  // One check-in per store, each from start to end.
  EXPECT_EQ(2, std::count(host.events.begin(), host.events.end(), "End"));
  // The total belongs to the first store alone: "alpha" has 5 bytes. One check-in over both stores
  // would have started with 9 bytes and 2 streams.
  EXPECT_EQ("Start(5,1)", host.events.front());
}

}  // namespace
