// Streams written through the component's lock bytes inside a begun transaction: held
// back until EndTransaction, then sent in one request, their temporary files deleted;
// kept when that request fails. And OpenConnection without a usable provider connection.
#include <algorithm>
#include <ostream>

#include "KROPLMxVVSTransactionKeeper.h"
#include "KROVVSObserverServices.h"
#include "LockBytesTestSupport.h"

namespace {

using namespace lock_bytes_test;

class EndTransactionTest : public testing::Test {
 protected:
  // With eastFault (a kro_test::FaultStore query) EastStore is the fault store.
  explicit EndTransactionTest(const std::string& eastFault = {})
      : sandbox{{{"EastStore", false, eastFault}, {"WestStore"}}} {}

  // The order of these members matters: KROTemp is set from temp, and the component is built once
  // the variable and the stores are in place. Destruction runs backwards, so the component goes
  // before the directory it writes into.
  TempDir temp;
  ScopedEnv krotemp{"KROTemp", temp.str()};
  StoreSandbox sandbox;
  Component component;
  RecordingTransaction transaction;

  // What a test has to remember of a written stream to find it later in its store, in its
  // temporary file and in a receipt.
  struct Stream {
    std::string store;
    KROVVSUrl url;
    std::string bytes;
  };
  // count streams written and closed in the transaction, alternately East and West.
  std::vector<Stream> WriteInTransaction(int count) {
    std::vector<Stream> streams;
    for (int k = 0; k < count; ++k) {
      Stream s;
      // Even indices go to EastStore and odd ones to WestStore: ten streams split five and five,
      // while of three streams EastStore gets 0 and 2.
      s.store = k % 2 ? "WestStore" : "EastStore";
      s.url = sandbox.TargetIn(s.store, "bin", "doc" + std::to_string(k));
      // Each stream has its own length, 17, 1017, 2017 bytes and so on, so mixed-up streams differ
      // in size as well as in content.
      s.bytes = Pattern(1000 * k + 17, 100 + k);
      // A non-fatal check, because the fatal ASSERT form needs a function that returns void.
      EXPECT_HR(S_OK, WriteStream(component, s.url, s.bytes, &transaction));
      streams.push_back(s);
    }
    return streams;
  }
  fs::path TmpFile(const KROVVSUrl& url) const { return TemporaryFile(url, temp.path()); }
  // The same file as TmpFile, but spelled as the URL that the messages and the error log use. Use
  // this one to search text and TmpFile to touch the disk.
  std::string TmpFileUrlText(const KROVVSUrl& url) const {
    return "file:" + temp.str() + "\\zubilb2\\" + MarshalledName(url).str();
  }
};

TEST_F(EndTransactionTest, StreamsOfABegunTransactionAreSentTogetherAtItsEnd) {
  ASSERT_HR(S_OK, component.transactions->BeginTransaction(&transaction));
  const std::vector<Stream> streams = WriteInTransaction(10);
  // Until the end, the stores hold nothing and the transaction has no values; the only copy of the
  // bytes is in the temporary files.
  for (const char* store : {"EastStore", "WestStore"})
    EXPECT_TRUE(sandbox.StreamNames(store).empty()) << store;
  EXPECT_TRUE(transaction.Values().empty());
  for (const Stream& s : streams) EXPECT_TRUE(ReadWholeFile(TmpFile(s.url)) == s.bytes);

  // Started after the writes, so the counts below cover EndTransaction alone.
  TraceCapture trace;
  ASSERT_HR(S_OK, component.transactions->EndTransaction(&transaction));
  for (const Stream& s : streams) {
    EXPECT_TRUE(sandbox.Holds(s.store, s.url, s.bytes)) << Text(s.url);
    EXPECT_FALSE(fs::exists(TmpFile(s.url))) << TmpFile(s.url);
  }
  const std::string text = trace.Text();
  // Ten files in a single Send show that both stores share one request, rather than getting one
  // for each store or stream.
  EXPECT_EQ(1, Occurrences(text, "KROPLMxVVSMassiveSend::Send MassiveSend has 10  file(s)"));
  EXPECT_EQ(1, Occurrences(text, "KROPLMxVVSMassiveSend::Send {\n"));
  EXPECT_TRUE(InOrder(text, {"KROPLMxVVSComponent::EndTransaction {\n",
                             "KROPLMxVVSComponent::EndTransaction --> OK \n"}));
  // The receipts: both stores, each naming its five streams.
  KROUnicodeString value;
  ASSERT_HR(S_OK, transaction.GetTransactionValue("store_number", value));
  EXPECT_EQ("2", value.str());
  // Stores are numbered from 1. Their order is not assumed: the name is read first and the streams
  // are matched against it.
  for (int k = 1; k <= 2; ++k) {
    KROUnicodeString name;
    KROUnicodeString receipt;
    ASSERT_HR(S_OK, transaction.GetTransactionValue(
                        ("store_" + std::to_string(k) + "_name").c_str(), name));
    ASSERT_HR(S_OK, transaction.GetTransactionValue(
                        ("store_" + std::to_string(k) + "_receipt").c_str(), receipt));
    int named = 0;
    for (const Stream& s : streams) {
      if (s.store != name.str()) continue;
      ++named;
      // A receipt lists a stream as its marshalled name, a colon and its size, so the entry for
      // stream 3 ends in ":3017".
      EXPECT_NE(std::string::npos, receipt.str().find(MarshalledName(s.url).str() + ":" +
                                                      std::to_string(s.bytes.size())))
          << receipt.str();
    }
    // Without this count, a store name that matched no stream would pass with nothing checked.
    EXPECT_EQ(5, named) << name.str();
  }

  // The first end closed the transaction, so a second one is refused just like one never begun.
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG, component.transactions->EndTransaction(&transaction));
  EXPECT_EQ("KROPLMxVVSComponent::EndTransaction Invalid transaction\n", out.Take());
}

TEST_F(EndTransactionTest, ATransactionNeverBegunIsInvalid) {
  TraceCapture trace;
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG, component.transactions->EndTransaction(&transaction));
  // A null transaction gets the same result and the same printed line as an unknown one, hence two
  // identical lines below.
  EXPECT_HR(E_INVALIDARG, component.transactions->EndTransaction(nullptr));
  EXPECT_EQ(
      "KROPLMxVVSComponent::EndTransaction Invalid transaction\n"
      "KROPLMxVVSComponent::EndTransaction Invalid transaction\n",
      out.Take());
  EXPECT_EQ(std::string::npos, trace.Text().find("CreateSend"));
}

TEST_F(EndTransactionTest, OnlyTheLockBytesTemporaryFilesAreDeleted) {
  ASSERT_HR(S_OK, component.transactions->BeginTransaction(&transaction));
  const std::vector<Stream> streams = WriteInTransaction(1);
  // A bulk send of the transaction records a source of the caller's own.
  Request request;
  const KROVVSUrl target = sandbox.TargetIn("WestStore", "bin", "own");
  // This source is a file of the caller's in the sandbox, not one made by the lock bytes, yet it
  // belongs to the same transaction. The cleanup at the end has to tell the two kinds apart.
  request.Add(sandbox.Source("own", "caller's file"), target);
  RecordingObserver observer;
  ASSERT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  ASSERT_HR(S_OK, component.transactions->EndTransaction(&transaction));
  EXPECT_TRUE(sandbox.Holds("WestStore", target, "caller's file"));
  EXPECT_TRUE(sandbox.Holds(streams[0].store, streams[0].url, streams[0].bytes));
  EXPECT_TRUE(fs::exists(sandbox.Root() / "sources" / "own"));
  EXPECT_FALSE(fs::exists(TmpFile(streams[0].url)));
}

TEST_F(EndTransactionTest, ATransactionWithoutStreamsSendsAnEmptyRequest) {
  ASSERT_HR(S_OK, component.transactions->BeginTransaction(&transaction));
  // Written but released without Close: nothing reaches the keeper.
  KROOmxSR<KROILockBytes2> lockBytes =
      component.LockBytes(sandbox.TargetIn("EastStore", "bin", "dropped"), &transaction);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, "dropped"));
  // Gives up the reference without Close. It is Close that hands a stream to the transaction, so
  // these bytes must never be sent.
  lockBytes.Reset();
  // S_FALSE is a success code, so a caller testing only with SUCCEEDED cannot tell this from a
  // real upload. The transaction is over either way, as the next call shows.
  EXPECT_HR(S_FALSE, component.transactions->EndTransaction(&transaction));
  EXPECT_TRUE(sandbox.StreamNames("EastStore").empty());
  EXPECT_HR(E_INVALIDARG, component.transactions->EndTransaction(&transaction));
}

// A store that fails keeps the temporary files of its streams, each named in the error
// log; the streams a receipt lists were stored, so their files go.
TEST_F(EndTransactionTest, AFailingUploadKeepsOnlyTheFilesOfStreamsNotStored) {
  ASSERT_HR(S_OK, component.transactions->BeginTransaction(&transaction));
  const std::vector<Stream> streams = WriteInTransaction(3);
  // Broken only after the writes, which succeed because they go to temporary files; the failure
  // first shows at EndTransaction. Streams 0 and 2 are in EastStore, stream 1 in WestStore.
  BreakStore(sandbox, "EastStore");
  TempDir logs;
  ScopedEnv errorLog("KRO_ERROR_LOG", (logs.path() / "errors.log").string());
  StdoutCapture out;
  const HRESULT hr = component.transactions->EndTransaction(&transaction);
  const std::string text = out.Take();
  const std::string log = ReadWholeFile(logs.path() / "errors.log");
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(sandbox.Holds(streams[1].store, streams[1].url, streams[1].bytes));
  EXPECT_FALSE(fs::exists(TmpFile(streams[1].url)));
  for (const Stream& s : {streams[0], streams[2]}) {
    EXPECT_TRUE(ReadWholeFile(TmpFile(s.url)) == s.bytes) << TmpFile(s.url);
    EXPECT_NE(std::string::npos, text.find("KROPLMxVVSComponent::EndTransaction upload failed, "
                                           "keeping " +
                                           TmpFileUrlText(s.url) + "\n"))
        << text;
    EXPECT_NE(std::string::npos, log.find("its bytes are kept in " + TmpFileUrlText(s.url))) << log;
  }
  EXPECT_EQ(std::string::npos, text.find("keeping " + TmpFileUrlText(streams[1].url)));
  EXPECT_EQ(std::string::npos, text.find("failed to delete"));
  // The transaction is over all the same.
  EXPECT_HR(E_INVALIDARG, component.transactions->EndTransaction(&transaction));
  // The keeper forgets the transaction even after a failure, so ending it again is no way to
  // retry; the kept temporary files are what remains of the unsent streams.
  EXPECT_FALSE(KROPLMxVVSTransactionKeeper::getVVSInstance()->isTransactionStarted(&transaction));
}

// Deferred uploads whose store fails at the transaction's end, at each step of storing
// a stream: the end fails, the host's observer is told the store and each stream not
// stored, the error log where its bytes are kept, the receipts list exactly the streams stored,
// whose temporary files go, and every other stream's bytes stay in its temporary file.
struct StoreFaultCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  const char* fault;
  std::vector<std::size_t> lost;  // of the six streams; EastStore has 0, 2 and 4
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be printed
// as raw bytes.
void PrintTo(const StoreFaultCase& c, std::ostream* os) { *os << c.label; }

class EndTransactionFaults : public EndTransactionTest,
                             public testing::WithParamInterface<StoreFaultCase> {
 protected:
  // GoogleTest sets the parameter before it builds the fixture, so GetParam works here. SetUp
  // would be too late, since the sandbox is created with its fault in the base constructor.
  EndTransactionFaults() : EndTransactionTest(GetParam().fault) {}
  // The deferred send reports to the host's observer, as any bulk send does.
  void SetUp() override { KROVVSObserverServices::InstallVVSObserver(&observer); }
  // The installed pointer refers to a member of this fixture, so it must be withdrawn before the
  // fixture is destroyed.
  void TearDown() override { KROVVSObserverServices::InstallVVSObserver(nullptr); }
  RecordingObserver observer;
};

TEST_P(EndTransactionFaults, ReportStoreAndStreamAndLoseNothing) {
  const StoreFaultCase& c = GetParam();
  ASSERT_HR(S_OK, component.transactions->BeginTransaction(&transaction));
  const std::vector<Stream> streams = WriteInTransaction(6);
  HRESULT hr = S_OK;
  {
    // Scoped so that capturing stops before the checks, whose own failure messages go to standard
    // output.
    StdoutCapture out;
    hr = component.transactions->EndTransaction(&transaction);
  }
  EXPECT_TRUE(FAILED(hr));
  const std::string actionUrl = sandbox.ActionUrl("EastStore").str();
  // Shows that the planned fault really fired, so the failure above cannot come from some other
  // cause alone.
  EXPECT_GT(kro_test::FaultStore::Tripped(actionUrl), 0);
  const std::string log = ReadWholeFile(sandbox.Root() / "errors.log");
  // The stream's name and the store's URL must stand in the same error; finding them in two
  // separate ones is not enough.
  const auto told = [&](const std::string& name) {
    for (const std::string& error : observer.errors)
      if (error.find(name) != std::string::npos && error.find(actionUrl) != std::string::npos)
        return true;
    return false;
  };

  std::string receipts;
  KROUnicodeString count;
  ASSERT_HR(S_OK, transaction.GetTransactionValue("store_number", count));
  for (int k = 1; k <= std::stoi(count.str()); ++k) {
    KROUnicodeString receipt;
    // A store may have no receipt, for instance when none of its streams was stored, so a missing
    // value is passed over rather than failing the test.
    if (SUCCEEDED(transaction.GetTransactionValue(
            ("store_" + std::to_string(k) + "_receipt").c_str(), receipt)))
      receipts += receipt.str();
  }
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const Stream& s = streams[k];
    const std::string name = MarshalledName(s.url).str();
    // Every WestStore stream takes this branch too, so a fault in one store must not cost the
    // other its streams.
    if (std::find(c.lost.begin(), c.lost.end(), k) == c.lost.end()) {
      EXPECT_TRUE(sandbox.Holds(s.store, s.url, s.bytes)) << k;
      EXPECT_NE(std::string::npos, receipts.find(name + ":")) << k << ": " << receipts;
      EXPECT_FALSE(fs::exists(TmpFile(s.url))) << k;
      continue;
    }
    EXPECT_FALSE(sandbox.Stored(s.store, s.url)) << k;
    EXPECT_EQ(std::string::npos, receipts.find(name + ":")) << k << ": " << receipts;
    EXPECT_TRUE(ReadWholeFile(TmpFile(s.url)) == s.bytes) << "the bytes of " << k << " are kept";
    EXPECT_NE(std::string::npos, log.find("its bytes are kept in " + TmpFileUrlText(s.url))) << log;
    EXPECT_TRUE(told(name)) << k << ": " << testing::PrintToString(observer.errors);
  }
  std::vector<std::string> names = sandbox.StreamNames("EastStore");
  // EastStore was given three of the six streams, so DiskFullMidway leaves 1 and BatchSyncFails
  // leaves 0. The subtraction is unsigned: a case may list only EastStore's indices, or it would
  // wrap around.
  EXPECT_EQ(3 - c.lost.size(), names.size()) << "nothing partial under a stream's name";
  EXPECT_FALSE(KROPLMxVVSTransactionKeeper::getVVSInstance()->isTransactionStarted(&transaction));
}

// The EastStore streams 0, 2 and 4 have 17, 2017 and 4017 bytes. Failing the second put therefore
// loses index 2, and a limit of 1500 bytes lets stream 0 through but is passed inside stream 2.
INSTANTIATE_TEST_SUITE_P(
    Faults, EndTransactionFaults,
    testing::Values(StoreFaultCase{"SecondStreamCannotBeStarted", "fail=put&at=2", {2}},
                    StoreFaultCase{"DiskFullMidway", "fail=write&after=1500", {2, 4}},
                    StoreFaultCase{"FirstCommitFails", "fail=commit", {0}},
                    StoreFaultCase{"BatchSyncFails", "fail=batch", {0, 2, 4}}),
    [](const testing::TestParamInfo<StoreFaultCase>& p) { return std::string(p.param.label); });

struct ConnectionCase {
  const char* name;
  const char* variable;
};

class EmptyConnectionString : public EndTransactionTest,
                              public testing::WithParamInterface<ConnectionCase> {};

TEST_P(EmptyConnectionString, OpenConnectionGivesNoLockBytes) {
  // Set to an empty string rather than unset, and only after the fixture has built the component.
  // Each case empties one of the two variables, so either one alone must be enough to make opening
  // fail.
  ScopedEnv empty(GetParam().variable, "");
  KROVVSURLConnection connection;
  EXPECT_HR(E_FAIL, component.access->OpenConnection(sandbox.TargetIn("EastStore", "bin", "x"),
                                                     connection, &transaction));
  // Starts as null so that the last check catches a pointer handed out together with the error.
  KROILockBytes2* lockBytes = nullptr;
  EXPECT_HR(E_FAIL, connection.GetILockBytes2(lockBytes));
  EXPECT_EQ(nullptr, lockBytes);
}

INSTANTIATE_TEST_SUITE_P(Strings, EmptyConnectionString,
                         testing::Values(ConnectionCase{"First", "KRO_CONNECTION_STRING1"},
                                         ConnectionCase{"Second", "KRO_CONNECTION_STRING2"}),
                         [](const testing::TestParamInfo<ConnectionCase>& param) {
                           return param.param.name;
                         });

}  // namespace
