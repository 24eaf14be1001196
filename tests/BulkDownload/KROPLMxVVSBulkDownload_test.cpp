// Bulk download end to end: streams stored with the bulk send come back through the
// component's massive copy, from real local stores, plain and compressed.
#include <algorithm>
#include <ostream>
#include <set>

#include "DownloadTestSupport.h"
#include "KROPLMxVVSMassiveCopy.h"
#include "KROVVSObserverServices.h"

namespace {

using namespace download_test;
using kro_test::ScopedEnv;
using kro_test::StdoutCapture;

// Pointer lists over the URLs of a request (the arrays keep them alive).
struct PointerLists {
  explicit PointerLists(Request& request) {
    for (int k = 1; k <= request.from.Size(); ++k) {
      from.Append(&request.from[k]);
      to.Append(&request.to[k]);
    }
  }
  KROListPtrKROVVSUrl from;
  KROListPtrKROVVSUrl to;
};

struct RoundTripCase {
  const char* name;
  bool compress;
  bool pointerLists;  // the list form of Copy (checksum control always on)
  unsigned char checksumControl;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, EveryStreamComesBackByteForByte) {
  const RoundTripCase& c = GetParam();
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", c.compress ? "true" : "false");
  Request request = stores.Download();
  KROOmxSR<KROIVVSMassiveCopy> copy = CopyFromComponent();
  ASSERT_NE(nullptr, copy.Get());

  TraceCapture trace;
  RecordingObserver observer;
  KROVVSObserverServices::InstallVVSObserver(&observer);
  if (c.pointerLists) {
    PointerLists lists(request);
    EXPECT_HR(S_OK, copy->Copy(lists.from, lists.to, nullptr));
  } else {
    EXPECT_HR(S_OK, copy->Copy(request.from, request.to, nullptr, c.checksumControl));
  }
  KROVVSObserverServices::InstallVVSObserver(nullptr);
  EXPECT_TRUE(stores.AllArrived());
  // The host's observer hears every store's checkout, the large-file one included: each
  // store starts and ends once, each stream starts and ends once, bytes are reported.
  const auto count = [&](const std::string& prefix) {
    return std::count_if(observer.events.begin(), observer.events.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(3, count("Start("));
  EXPECT_EQ(3, count("End") - count("EndFile"));
  EXPECT_EQ(6, count("StartFile("));
  EXPECT_EQ(6, count("EndFile"));
  EXPECT_EQ(0, count("PushError("));
  EXPECT_LE(6, observer.updates);
  EXPECT_TRUE(ArchivesLeft().empty()) << "extracted archives are deleted";

  const std::string text = trace.Text();
  EXPECT_EQ(1, Occurrences(text, "KROPLMxVVSMassiveCopy::Copy { \n"));
  EXPECT_TRUE(InOrder(text, {"KROPLMxVVSMassiveCopy::Copy 6 VVSUrls to retrieve \n",
                             "KROPLMxVVSMassiveCopy::Copy Calling Large File URL detected\n",
                             "KROPLMxVVSMassiveCopy compression value:0 \n", "} --> 0",
                             c.compress ? "KROPLMxVVSMassiveCopy compression value:1 \n"
                                        : "KROPLMxVVSMassiveCopy compression value:0 \n",
                             "} --> 0", "} --> 0"}));
  // One extraction trace per stream of the ordinary stores, none without compression.
  EXPECT_EQ(c.compress ? 4 : 0, Occurrences(text, "MassiveCopy ZIP extract OK\n"));
  EXPECT_EQ(1, Occurrences(text, "Calling Large File URL detected"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RoundTrip,
    testing::Values(RoundTripCase{"Plain", false, false, 1},
                    RoundTripCase{"Compressed", true, false, 1},
                    RoundTripCase{"PlainPointerLists", false, true, 1},
                    RoundTripCase{"CompressedPointerLists", true, true, 1},
                    RoundTripCase{"CompressedWithoutChecksumControl", true, false, 0}),
    [](const testing::TestParamInfo<RoundTripCase>& p) { return p.param.name; });

// Changes one byte of a stored stream in place with its time kept: the store still
// believes its record, as after a disk fault. The changed bytes.
std::string AlterStoredBytes(UploadedStores& stores, const Item& altered) {
  std::string changed = altered.content;
  changed[100] = static_cast<char>(changed[100] ^ 0x5A);
  const fs::path stored =
      stores.sandbox.StoreDirectory(altered.store) / MarshalledName(altered.vault).str();
  const auto time = fs::last_write_time(stored);
  WriteWholeFile(stored, changed);
  fs::last_write_time(stored, time);
  return changed;
}

// A stored stream whose bytes changed after check-in: the checksum control catches it.
class ChecksumControl : public testing::TestWithParam<bool> {};

TEST_P(ChecksumControl, DecidesWhetherAlteredBytesAreRefused) {
  const bool control = GetParam();
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "false");
  const Item& altered = stores.items[0];
  const std::string changed = AlterStoredBytes(stores, altered);
  Request request = stores.Download();
  RecordingObserver observer;
  KROVVSObserverServices::InstallVVSObserver(&observer);
  const HRESULT result =
      CopyFromComponent()->Copy(request.from, request.to, nullptr, control ? 1 : 0);
  KROVVSObserverServices::InstallVVSObserver(nullptr);
  for (std::size_t k : {2u, 3u, 4u, 5u})
    EXPECT_EQ(stores.items[k].content, ReadWholeFile(stores.items[k].local)) << k;
  const auto pushed =
      std::find_if(observer.events.begin(), observer.events.end(),
                   [](const std::string& e) { return e.rfind("PushError(", 0) == 0; });
  if (control) {
    EXPECT_TRUE(FAILED(result));
    // The observer hears which stream failed, as the host's progress shows it.
    ASSERT_NE(observer.events.end(), pushed);
    EXPECT_NE(std::string::npos, pushed->find(MarshalledName(altered.vault).str())) << *pushed;
  } else {
    EXPECT_EQ(observer.events.end(), pushed);
    EXPECT_HR(S_OK, result);
    EXPECT_EQ(changed, ReadWholeFile(altered.local));
  }
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ChecksumControl, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "On" : "Off";
                         });

// A stream that fails on its way to a vault URL target leaves that target unstored: the
// target's lock bytes is released without Close, so neither the partial nor an emptied
// stream is uploaded.
TEST(VaultTarget, AFailedStreamUploadsNothing) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "false");
  AlterStoredBytes(stores, stores.items[0]);
  const KROVVSUrl target = stores.sandbox.TargetIn("WestStore", "bin", "copy");
  Request request;
  request.Add(stores.items[0].vault, target);
  StdoutCapture out;
  EXPECT_TRUE(FAILED(CopyFromComponent()->Copy(request.from, request.to, nullptr, 1)));
  EXPECT_FALSE(stores.sandbox.Stored("WestStore", target));
  EXPECT_FALSE(stores.sandbox.Stored("EastStore", target));
}

TEST(FailingStore, LaterStoresGoOnTheFailureIsLoggedAndReported) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "false");
  // EastStore, the second of the three stores, lost its second stream.
  const Item& lost = stores.items[1];
  fs::remove(stores.sandbox.StoreDirectory(lost.store) / MarshalledName(lost.vault).str());
  Request request = stores.Download();
  TraceCapture trace;
  const HRESULT result = CopyFromComponent()->Copy(request.from, request.to, nullptr, 1);

  // WestStore, the last store, succeeded: the request still reports East's failure.
  EXPECT_TRUE(FAILED(result));
  for (std::size_t k : {2u, 3u, 4u, 5u})
    EXPECT_EQ(stores.items[k].content, ReadWholeFile(stores.items[k].local)) << k;
  const std::string errors = ReadWholeFile(stores.sandbox.Root() / "errors.log");
  EXPECT_EQ(1, Occurrences(errors, "id=VVS2ZUB1")) << errors;
  EXPECT_NE(std::string::npos, errors.find("Massive copy failed in KROZUBClient with errmsg "))
      << errors;
  EXPECT_EQ(std::string::npos, errors.find("test-secret-of-")) << "no secret in the log";
  const std::string text = trace.Text();
  EXPECT_EQ(2, Occurrences(text, "} --> 0"));
}

// A store that fails while the bulk copy reads it, plain and compressed: the request
// fails, the error log names the store and the stream it lost (the client keeps the
// latest failure's text, so of two lost streams the later one), none of those leaves a
// byte under its final name (a file already there keeps its own bytes), nothing is left
// beside the targets, the other stores' streams arrive, and the store still holds every
// stream whole.
struct StoreFaultCase {
  const char* name;
  bool compress;
  const char* fault;
  std::vector<std::size_t> lost;  // the items the fault costs (EastStore's are 0 and 1)
};

void PrintTo(const StoreFaultCase& c, std::ostream* os) { *os << c.name; }

class StoreFault : public testing::TestWithParam<StoreFaultCase> {};

TEST_P(StoreFault, TheLostStreamsAreReportedAndLeaveTheirTargetsAsTheyWere) {
  const StoreFaultCase& c = GetParam();
  UploadedStores stores(c.fault);
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", c.compress ? "true" : "false");
  const std::string older = "an older file under the first target";
  WriteWholeFile(stores.items[0].local, older);
  Request request = stores.Download();
  const std::string actionUrl = stores.sandbox.ActionUrl("EastStore").str();
  HRESULT result = S_OK;
  {
    StdoutCapture out;  // the module's lines about each failure
    result = CopyFromComponent()->Copy(request.from, request.to, nullptr, 1);
  }
  EXPECT_TRUE(FAILED(result));
  EXPECT_GT(kro_test::FaultStore::Tripped(actionUrl), 0) << "the fault was reached";

  const std::string errors = ReadWholeFile(stores.sandbox.Root() / "errors.log");
  std::set<std::string> expected{"EastStore1.bin", "EastStore2.bin", "WestStore1.bin",
                                 "WestStore2.bin"};
  for (std::size_t k = 0; k < stores.items.size(); ++k) {
    const Item& item = stores.items[k];
    const bool lost = std::find(c.lost.begin(), c.lost.end(), k) != c.lost.end();
    if (!lost) {
      EXPECT_EQ(item.content, ReadWholeFile(item.local)) << item.local;
      continue;
    }
    if (k == c.lost.back()) {
      EXPECT_NE(std::string::npos, errors.find(MarshalledName(item.vault).str()))
          << k << ": " << errors;
    }
    if (k == 0) {
      EXPECT_EQ(older, ReadWholeFile(item.local)) << "the older file keeps its bytes";
    } else {
      EXPECT_FALSE(fs::exists(item.local)) << "no partial stream under " << item.local;
      expected.erase(item.local.filename().string());
    }
  }
  EXPECT_NE(std::string::npos, errors.find(actionUrl)) << errors;
  for (std::size_t k : {0u, 1u})
    EXPECT_TRUE(stores.sandbox.Holds("EastStore", stores.items[k].vault, stores.items[k].content));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(stores.sandbox.Root() / "down"))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(expected, left) << "nothing but the targets is left beside them";
  EXPECT_TRUE(ArchivesLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StoreFault,
    testing::Values(
        StoreFaultCase{"PlainStreamsDieMidway", false, "fail=read&after=1000", {0, 1}},
        StoreFaultCase{"CompressedStreamsDieMidway", true, "fail=read&after=1000", {0, 1}},
        StoreFaultCase{"PlainReadFails", false, "fail=read&at=2", {0}},
        StoreFaultCase{"CompressedReadFails", true, "fail=read&at=2", {0}},
        StoreFaultCase{"PlainStreamCannotBeOpened", false, "fail=get&code=denied", {0}},
        StoreFaultCase{"CompressedStreamCannotBeOpened", true, "fail=get&code=denied", {0}}),
    [](const testing::TestParamInfo<StoreFaultCase>& p) { return std::string(p.param.name); });

// Targets that hold longer files already: each comes back as exactly its stream, plain
// and extracted from an archive, with no byte of the old file after it.
class LongerOldFiles : public testing::TestWithParam<bool> {};

TEST_P(LongerOldFiles, AreReplacedByExactlyTheirStreams) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", GetParam() ? "true" : "false");
  for (const Item& item : stores.items)
    WriteWholeFile(item.local, Pattern(item.content.size() + 5000, 99));
  Request request = stores.Download();
  EXPECT_HR(S_OK, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  EXPECT_TRUE(stores.AllArrived());
}

INSTANTIATE_TEST_SUITE_P(Modes, LongerOldFiles, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "Compressed" : "Plain";
                         });

// Two or three targets fed from the same stream: one pass per occurrence.
class DuplicateSources : public testing::TestWithParam<int> {};

TEST_P(DuplicateSources, EveryTargetIsWrittenInAPassOfItsOwn) {
  const int copies = GetParam();
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "true");
  Request request;
  std::vector<fs::path> locals;
  const Item& shared = stores.items[0];
  for (int k = 1; k <= copies; ++k) {
    locals.push_back(stores.sandbox.Root() / "down" / ("copy" + std::to_string(k)));
    request.Add(shared.vault, KROVVSUrl::FromFilePath(locals.back().string().c_str()));
    // Other streams between the copies go in the first pass.
    if (k <= 2) request.Add(stores.items[1 + k].vault, stores.items[1 + k].target);
  }
  TraceCapture trace;
  EXPECT_HR(S_OK, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  for (const fs::path& local : locals) EXPECT_EQ(shared.content, ReadWholeFile(local)) << local;
  EXPECT_EQ(stores.items[2].content, ReadWholeFile(stores.items[2].local));
  EXPECT_EQ(stores.items[3].content, ReadWholeFile(stores.items[3].local));
  const std::string text = trace.Text();
  EXPECT_EQ(copies, Occurrences(text, "KROPLMxVVSMassiveCopy::Copy { \n"));
  EXPECT_EQ(copies - 1,
            Occurrences(text, "KROPLMxVVSMassiveCopy::Copy duplicate filename found \n"));
  // Pass 1 has both other streams; later passes one copy each.
  EXPECT_TRUE(InOrder(text, {"KROPLMxVVSMassiveCopy::Copy 3 VVSUrls to retrieve \n",
                             "KROPLMxVVSMassiveCopy::Copy 1 VVSUrls to retrieve \n"}));
  EXPECT_TRUE(ArchivesLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, DuplicateSources, testing::Values(2, 3));

TEST(DuplicateSources, AFailingPassStopsTheLaterOnes) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "false");
  const Item& lost = stores.items[0];
  fs::remove(stores.sandbox.StoreDirectory(lost.store) / MarshalledName(lost.vault).str());
  Request request;
  request.Add(lost.vault, lost.target);
  request.Add(lost.vault, stores.items[1].target);
  TraceCapture trace;
  EXPECT_TRUE(FAILED(CopyFromComponent()->Copy(request.from, request.to, nullptr, 1)));
  EXPECT_EQ(1, Occurrences(trace.Text(), "KROPLMxVVSMassiveCopy::Copy { \n"));
  EXPECT_FALSE(fs::exists(stores.items[1].local));
}

TEST(LargeFilesOnly, NoOrdinaryCheckoutIsMade) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "true");
  Request request;
  for (std::size_t k : {4u, 5u}) request.Add(stores.items[k].vault, stores.items[k].target);
  TraceCapture trace;
  EXPECT_HR(S_OK, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  for (std::size_t k : {4u, 5u})
    EXPECT_EQ(stores.items[k].content, ReadWholeFile(stores.items[k].local));
  const std::string text = trace.Text();
  // One store, the large-file one, always without compression.
  EXPECT_EQ(1, Occurrences(text, "KROPLMxVVSMassiveCopy compression value:"));
  EXPECT_EQ(1, Occurrences(text, "KROPLMxVVSMassiveCopy compression value:0 \n"));
  EXPECT_EQ(1, Occurrences(text, "got 0  file(s) to unzip\n"));
}

TEST(RequestShape, BadListsAreRefusedBeforeAnythingMoves) {
  UploadedStores stores;
  KROOmxSR<KROIVVSMassiveCopy> copy = CopyFromComponent();
  Request request = stores.Download();
  TraceCapture trace;

  KROOmxArray<KROVVSUrl> shorter = request.to;
  shorter.Resize(shorter.Size() - 1);
  EXPECT_HR(E_INVALIDARG, copy->Copy(request.from, shorter, nullptr, 1));

  PointerLists lists(request);
  KROListPtrKROVVSUrl shortList;
  shortList.Append(&request.to[1]);
  EXPECT_HR(E_FAIL, copy->Copy(lists.from, shortList, nullptr));
  KROListPtrKROVVSUrl withNull;
  for (int k = 1; k < request.to.Size(); ++k) withNull.Append(&request.to[k]);
  withNull.Append(nullptr);
  EXPECT_HR(E_FAIL, copy->Copy(lists.from, withNull, nullptr));

  // A source without a server name (an empty body).
  KROOmxArray<KROVVSUrl> badFrom = request.from;
  badFrom[3] = KROVVSUrl("zub", "", "");
  EXPECT_HR(E_INVALIDARG, copy->Copy(badFrom, request.to, nullptr, 1));

  for (const Item& item : stores.items) EXPECT_FALSE(fs::exists(item.local)) << item.local;
  EXPECT_EQ(std::string::npos, trace.Text().find("KROPLMxVVSMassiveCopy::Copy { "));
}

TEST(RequestShape, AnEmptyRequestIsOnePassWithTheLookupsResult) {
  StoreSandbox sandbox({{"EastStore"}});
  TraceCapture trace;
  const KROOmxArray<KROVVSUrl> none;
  EXPECT_HR(S_OK, CopyFromComponent()->Copy(none, none, nullptr, 1));
  EXPECT_TRUE(InOrder(trace.Text(), {"KROPLMxVVSMassiveCopy::Copy { \n",
                                     "KROPLMxVVSMassiveCopy::Copy 0 VVSUrls to retrieve \n"}));
  EXPECT_EQ(std::string::npos, trace.Text().find("} --> "));
}

// The lock bytes' kind of request: one stream into one file.
class LockBytesCopy final : public KROPLMxVVSMassiveCopy {
 public:
  LockBytesCopy() : KROPLMxVVSMassiveCopy("kro-local", "kro-vault", 1) {}
};

TEST(RequestKind, ASingleStreamReadIsServedAlike) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", "false");
  auto copy = KROOmxSR<KROIVVSMassiveCopy>::Adopt(new LockBytesCopy());
  KROListPtrKROVVSUrl from;
  KROListPtrKROVVSUrl to;
  from.Append(&stores.items[2].vault);
  to.Append(&stores.items[2].target);
  EXPECT_HR(S_OK, copy->Copy(from, to, nullptr));
  EXPECT_EQ(stores.items[2].content, ReadWholeFile(stores.items[2].local));
}

TEST(CreateCopy, AnEmptyConnectionStringGivesNoCopy) {
  for (const char* emptied : {"KRO_CONNECTION_STRING1", "KRO_CONNECTION_STRING2"}) {
    ScopedEnv empty(emptied, "");
    KROOmxSR<KROIVVSVaultAccess> access;
    ASSERT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSVaultAccess,
                                                     access.PutVoid()));
    KROIVVSMassiveCopy* copy = reinterpret_cast<KROIVVSMassiveCopy*>(8);
    EXPECT_HR(E_FAIL, access->CreateCopy(copy)) << emptied;
    EXPECT_EQ(reinterpret_cast<KROIVVSMassiveCopy*>(8), copy) << "left untouched";
  }
}

TEST(CreateCopy, TheCopyAnswersBothCopyInterfacesOnly) {
  KROOmxSR<KROIVVSMassiveCopy> copy = CopyFromComponent();
  ASSERT_NE(nullptr, copy.Get());
  void* out = nullptr;
  ASSERT_HR(S_OK, copy->QueryInterface(IID_KROIVVSMassiveCopy2, &out));
  EXPECT_EQ(static_cast<void*>(copy.Get()), out);
  EXPECT_EQ(1u, copy->Release()) << "the query added one reference to the caller's";
  for (const IID* other : {&IID_KROIUnknown, &IID_KROIVVSMassiveSend, &IID_KROIVVSVaultAccess}) {
    out = &out;
    EXPECT_HR(E_NOINTERFACE, copy->QueryInterface(*other, &out));
    EXPECT_EQ(nullptr, out);
  }
}

}  // namespace
