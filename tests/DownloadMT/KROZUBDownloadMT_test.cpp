// A multi-threaded download of 1,000 streams on 8 threads: uploaded with the bulk send,
// fetched by KROZUBClient::CheckoutMT into a KROTSVVSURLOutputStreamSource watched by a
// KROZUBAsyncMTMonitorTS, plain and zipped.
#include <memory>

#include "KROPLMxTicketServices.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROZUBClient.h"
#include "MonitorTestSupport.h"
#include "SendTestSupport.h"

namespace {

namespace fs = std::filesystem;
using monitor_test::MakeMonitor;
using send_test::Hex;
using send_test::Md5Of;

constexpr int kStreams = 1000;
constexpr int kThreads = 8;
constexpr const char* kStore = "MTStore";

// The bytes of stream k: an empty one, one larger than the extraction's 2,048,000-byte
// buffer, the others a few KiB of varied sizes.
std::string Content(int k) {
  // The size follows from k alone: stream 7 has 7 * 977 % 6000 = 839 bytes. 977 shares no factor
  // with 6000, so no k up to 1000 leaves a remainder of 0, and stream 1 stays the only empty one.
  if (k == 1) return "";
  if (k == kStreams / 2) return send_test::Pattern(3000000, k);
  return send_test::Pattern(static_cast<std::size_t>(k * 977 % 6000), k);
}

// The store with every stream uploaded, shared by the tests of the suite.
struct UploadedStreams {
  send_test::StoreSandbox sandbox{{{kStore}}};
  // KROOmxArray counts from 1 and the vector from 0, so stream k is vaultUrls[k] and md5s[k - 1].
  KROOmxArray<KROVVSUrl> vaultUrls;
  std::vector<std::string> md5s;

  // The check on the upload is EXPECT and not ASSERT, since the fatal form returns from the
  // function and does not compile in a constructor. A failed upload is recorded and the tests
  // still run.
  UploadedStreams() {
    send_test::Request upload;
    for (int k = 1; k <= kStreams; ++k) {
      const std::string bytes = Content(k);
      const KROVVSUrl target = sandbox.TargetIn(kStore, "bin", "stream" + std::to_string(k));
      upload.Add(sandbox.Source("s" + std::to_string(k), bytes), target);
      vaultUrls.Append(target);
      md5s.push_back(Hex(Md5Of(bytes)));
    }
    send_test::RecordingTransaction transaction(KROVVSTransaction::SAVE);
    send_test::RecordingObserver observer;
    EXPECT_HR(S_OK, upload.Send(*send_test::MakeSend(&transaction), observer));
  }
};

// The parameter is the handler passed to CheckoutMT. The upload is static and made once for both
// handlers, while the two directories are members, so each run starts with empty ones and cannot
// pass on files the other run wrote.
class DownloadMTTest : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { _uploaded = new UploadedStreams(); }
  static void TearDownTestSuite() {
    delete _uploaded;
    _uploaded = nullptr;
  }

  static UploadedStreams* _uploaded;
  kro_test::TempDir _targets;
  kro_test::TempDir _temporary;
};

UploadedStreams* DownloadMTTest::_uploaded = nullptr;

TEST_P(DownloadMTTest, EveryStreamArrivesAndTheLastEndFinishes) {
  const int handler = GetParam();
  const KROOmxArray<KROVVSUrl>& sources = _uploaded->vaultUrls;
  KROOmxArray<KROVVSUrl> destinations;
  for (int k = 1; k <= kStreams; ++k)
    destinations.Append(
        KROVVSUrl::FromFilePath((_targets.path() / ("t" + std::to_string(k))).string().c_str()));

  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, destinations, items,
                                                                       true));
  ASSERT_EQ(1, items.Size());
  KROUnicodeString store, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> storeSources, storeTargets;
  items[1].getValues(store, ticket, actionUrl, storeSources, storeTargets);

  KROUnicodeString temporary(_temporary.str());
  // Destinations come first here, while GetVVSURLsForCheckoutPerStore takes the sources first.
  // Both arrays have the same type, so the compiler accepts them swapped.
  auto* sink = new KROTSVVSURLOutputStreamSource(destinations, sources, temporary, false, false);
  ASSERT_HR(S_OK, sink->InitResult());
  monitor_test::RecordingObserver observer;
  auto monitor = MakeMonitor(observer, sink, kThreads);  // the monitor owns the sink

  KROUnicodeString checksumControl("true");
  KROHashDico options;
  options.Insert("NETWORK_CHECKOUT_CHECKSUM_CONTROL", &checksumControl);
  EXPECT_HR(S_OK, KROZUBClient::CheckoutMT(ticket, actionUrl, "kro-local", *sink, "kro-vault",
                                           handler, *monitor, &options, kThreads));

  // The last End extracted the archives and ended the observer, once.
  EXPECT_EQ(1, observer.Count("End"));
  for (const std::string& event : observer.Events())
    EXPECT_EQ(std::string::npos, event.find("PushError")) << event;
  // The list is read while the monitor, and with it the sink, is still held. Its entries are paths
  // that stay listed after the files are gone, so the test can check both that the zipped run used
  // archives and that it deleted them.
  const KROSysTSVectorOfUnicodeString archives = sink->getZOutStreams();
  if (handler == KROZUBClient::Compressed)
    EXPECT_FALSE(archives.empty());
  else
    EXPECT_TRUE(archives.empty());
  for (const KROSysTSUnicodeString& archive : archives)
    EXPECT_FALSE(fs::exists(KRONativePath(archive.ToUnicodeString()))) << archive.ConvertToChar();
  EXPECT_TRUE(fs::is_empty(_temporary.path())) << "nothing is left in the temporary directory";
  // The sink belongs to the monitor, so its raw pointer is not used after this point.
  monitor.Reset();

  int wrong = 0;
  for (int k = 1; k <= kStreams; ++k) {
    const fs::path file = _targets.path() / ("t" + std::to_string(k));
    // exists is tested first, so a missing file counts as wrong without being read. Only the first
    // five bad streams are reported one by one; wrong goes on counting, and the final check shows
    // the total.
    if (!fs::exists(file) || Hex(Md5Of(send_test::ReadWholeFile(file))) != _uploaded->md5s[k - 1]) {
      if (++wrong <= 5) ADD_FAILURE() << "stream " << k << " was not written correctly";
    }
  }
  EXPECT_EQ(0, wrong);
}

// A store whose streams die after their first 4,000 bytes, read by 4 threads at once:
// the shorter streams arrive whole, every longer one is reported with its name and its
// store, and none leaves any of its bytes under its final name: a missing target stays
// missing, a file already there keeps its bytes, and no temporary is left beside them.
TEST(DownloadMTFaults, StreamsThatDieMidwayLeaveNothingUnderTheirNamesAndTheOthersArrive) {
  // Must equal the after=4000 in the store's options below: the expectations split the streams by
  // this constant, the store by its text.
  constexpr std::uint64_t kDiesAfter = 4000;
  send_test::StoreSandbox sandbox{{{kStore, false, "fail=read&after=4000"}}};
  KROOmxArray<KROVVSUrl> sources, destinations;
  std::vector<std::string> contents;
  send_test::Request upload;
  for (int k = 1; k <= 40; ++k) {
    // Sizes fall on both sides of the limit: stream 1 has 1777 bytes and arrives, stream 3 has
    // 5331 and dies, stream 6 has 10662 % 9000 = 1662 and arrives. No k up to 40 gives exactly
    // 4000.
    contents.push_back(send_test::Pattern(static_cast<std::size_t>(k * 1777 % 9000), k));
    sources.Append(sandbox.TargetIn(kStore, "bin", "stream" + std::to_string(k)));
    upload.Add(sandbox.Source("s" + std::to_string(k), contents.back()), sources[k]);
  }
  send_test::RecordingTransaction transaction(KROVVSTransaction::SAVE);
  send_test::RecordingObserver uploadObserver;
  ASSERT_HR(S_OK, upload.Send(*send_test::MakeSend(&transaction), uploadObserver));
  kro_test::TempDir targets, temporaryDir;
  // Every third target exists beforehand, which gives all four cases: stream 1 arrives at a new
  // name and 6 over an old file, while 3 dies over an old file and 4 (7108 bytes) at a new name.
  const auto existed = [](int k) { return k % 3 == 0; };
  const auto old = [](int k) { return "the old file t" + std::to_string(k); };
  for (int k = 1; k <= 40; ++k) {
    const fs::path file = targets.path() / ("t" + std::to_string(k));
    if (existed(k)) send_test::WriteWholeFile(file, old(k));
    destinations.Append(KROVVSUrl::FromFilePath(file.string().c_str()));
  }
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  ASSERT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, destinations, items,
                                                                       true));
  ASSERT_EQ(1, items.Size());
  KROUnicodeString store, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> storeSources, storeTargets;
  items[1].getValues(store, ticket, actionUrl, storeSources, storeTargets);
  ASSERT_EQ(sandbox.ActionUrl(kStore).str(), actionUrl.str());

  KROUnicodeString temporary(temporaryDir.str());
  auto* sink = new KROTSVVSURLOutputStreamSource(destinations, sources, temporary, false, false);
  ASSERT_HR(S_OK, sink->InitResult());
  monitor_test::RecordingObserver observer;
  auto monitor = MakeMonitor(observer, sink, 4);
  EXPECT_TRUE(FAILED(KROZUBClient::CheckoutMT(ticket, actionUrl, "kro-local", *sink, "kro-vault",
                                              KROZUBClient::Plain, *monitor, nullptr, 4)));
  monitor.Reset();

  int died = 0;
  const std::vector<std::string> events = observer.Events();
  for (int k = 1; k <= 40; ++k) {
    const fs::path file = targets.path() / ("t" + std::to_string(k));
    const std::string name = send_test::MarshalledName(sources[k]).str();
    // rfind with position 0 matches only at the start, so this finds the first PushError event
    // that also holds the stream's name.
    const auto reported = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
      return e.rfind("PushError(", 0) == 0 && e.find(name) != std::string::npos;
    });
    if (contents[k - 1].size() > kDiesAfter) {
      ++died;
      if (existed(k)) {
        EXPECT_EQ(old(k), send_test::ReadWholeFile(file)) << "the old file " << k << " is kept";
      } else {
        EXPECT_FALSE(fs::exists(file)) << "no partial stream under the final name of " << k;
      }
      // Fatal, because the next line dereferences the iterator.
      ASSERT_NE(events.end(), reported) << k;
      EXPECT_NE(std::string::npos, reported->find(actionUrl.str())) << *reported;
    } else {
      EXPECT_EQ(contents[k - 1], send_test::ReadWholeFile(file)) << k;
      // The message is evaluated only when the check fails, and then reported points at an event,
      // so end() is not dereferenced.
      EXPECT_EQ(events.end(), reported) << *reported;
    }
  }
  // Without a long stream the failure branch above would never run and the test would prove
  // little. The next check wants one fault for each long stream, so a retry that failed again
  // would show there.
  EXPECT_GT(died, 0);
  EXPECT_EQ(died, kro_test::FaultStore::Tripped(actionUrl.str()));
  EXPECT_TRUE(fs::is_empty(temporaryDir.path())) << "nothing is left in the temporary directory";
  // The targets all start with t, so another first letter means a file that is neither a target
  // nor an old file.
  for (const auto& entry : fs::directory_iterator(targets.path()))
    EXPECT_EQ('t', entry.path().filename().string()[0])
        << "left beside the targets: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Handlers, DownloadMTTest,
                         testing::Values(KROZUBClient::Plain, KROZUBClient::Compressed),
                         [](const testing::TestParamInfo<int>& p) {
                           return p.param == KROZUBClient::Plain ? "Plain" : "Zipped";
                         });

}  // namespace
