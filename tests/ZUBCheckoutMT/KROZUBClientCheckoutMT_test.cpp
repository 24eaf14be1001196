// KROZUBClient::CheckoutMT: many download threads share one ticket's streams, write into
// a thread-safe sink and report to a thread-safe monitor that expects one End per thread.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KROFile.h"
#include "KROZUBCheckoutTestSupport.h"
#include "KROZUBClient.h"

namespace {

using namespace kro_checkout_test;
using ::testing::HasSubstr;

// A thread-safe sink over local files: each name is asked for at most once per test
// (counted), archives get files of their own.
class TSFileSink : public KROTSOutputStreamSource {
 public:
  explicit TSFileSink(fs::path dir) : _dir(std::move(dir)) {}
  using KROTSOutputStreamSource::getCorelatedOutStream;
  using KROTSOutputStreamSource::getOutStream;

  HRESULT getOutStream(KROILockBytes2*& oStream, const KROSysTSUnicodeString& name,
                       int archive) override {
    oStream = nullptr;
    fs::path path;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (archive >= 1) {
        path = _dir / ("archive-" + std::to_string(_archives.size() + 1) + ".zip");
        _archives.push_back(path.string());
      } else {
        ++asked[name.ConvertToChar()];
        if (std::string(name.ConvertToChar()) == "unwanted") return S_FALSE;
        path = _dir / name.ConvertToChar();
      }
    }
    return KROCreateFileILockBytes2(path.string(), &oStream, 0);
  }
  HRESULT getCorelatedOutStream(KROILockBytes2*&, const KROSysTSUnicodeString&) override {
    return E_NOTIMPL;
  }
  KROSysTSVectorOfUnicodeString getZOutStreams() override {
    std::lock_guard<std::mutex> lock(_mutex);
    KROSysTSVectorOfUnicodeString paths;
    for (const std::string& path : _archives) paths.emplace_back(path.c_str());
    return paths;
  }
  int getStreamCount() override { return 0; }

  std::map<std::string, int> asked;  // read after the checkout only

 private:
  fs::path _dir;
  std::mutex _mutex;
  std::vector<std::string> _archives;
};

// Counts every event; safe for the download threads.
class CountingMonitor : public KROIZUBClientMonitorTS {
 public:
  using KROIZUBClientMonitorTS::PushError;
  using KROIZUBClientMonitorTS::StartFile;
  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Start(std::uint64_t totalSize, int streamCount) override {
    ++starts;
    total = totalSize;
    count = streamCount;
    startedBeforeFiles = files.load() == 0;
    return S_OK;
  }
  HRESULT StartFile(KROSysTSUnicodeString, std::uint64_t) override {
    if (starts.load() == 0) reportedBeforeStart = true;
    ++files;
    return S_OK;
  }
  HRESULT EndFile() override {
    ++endedFiles;
    return S_OK;
  }
  HRESULT UpdateStatus(std::uint32_t) override { return S_OK; }
  HRESULT End() override { return ++ends == failingEnd ? endFailure : S_OK; }
  HRESULT PushError(KROSysTSUnicodeString file, KROSysTSUnicodeString error) override {
    std::lock_guard<std::mutex> lock(_mutex);
    errors.push_back(std::string(file.ConvertToChar()) + ": " + error.ConvertToChar());
    return S_OK;
  }
  HRESULT SetReturnCode(std::int32_t code) override {
    returnCode = code;
    return code;
  }

  std::atomic<int> starts{0}, files{0}, endedFiles{0}, ends{0};
  // The End call (1-based, in arrival order) that answers endFailure; 0: none.
  int failingEnd = 0;
  HRESULT endFailure = E_FAIL;
  std::atomic<std::int32_t> returnCode{S_OK};
  std::atomic<bool> reportedBeforeStart{false};
  std::uint64_t total = 0;
  int count = 0;
  bool startedBeforeFiles = false;
  std::vector<std::string> errors;

 private:
  std::mutex _mutex;
};

class CheckoutMTTest : public ::testing::Test, public StoreFixture {
 protected:
  CheckoutMTTest() {
    out = Root() / "out";
    fs::create_directories(out);
  }
  HRESULT CheckoutMT(const KROUnicodeString& ticket, int handler, int threads) {
    return KROZUBClient::CheckoutMT(ticket, actionUrl, connection, sink, "vault", handler, monitor,
                                    nullptr, threads);
  }
  // Name to bytes of everything that arrived, plain files or archive entries.
  std::map<std::string, std::string> Arrived(int handler) {
    std::map<std::string, std::string> got;
    if (handler == KROZUBClient::Plain) {
      for (const auto& entry : fs::directory_iterator(out)) {
        got[entry.path().filename().string()] = kro_test::ReadFile(entry.path());
      }
      return got;
    }
    for (const auto& archive : sink.getZOutStreams()) {
      for (auto& [name, bytes] : ReadArchive(archive.ConvertToChar())) {
        EXPECT_TRUE(got.emplace(name, bytes).second) << name << " arrived twice";
      }
    }
    return got;
  }

  fs::path out;
  TSFileSink sink{Root() / "out"};
  CountingMonitor monitor;
};

class CheckoutMTHandlerTest : public CheckoutMTTest, public ::testing::WithParamInterface<int> {};

// 1,000 small streams on 8 threads: every stream arrives exactly once, byte for byte;
// Start comes once and first; exactly 8 End calls.
TEST_P(CheckoutMTHandlerTest, ThousandStreamsOnEightThreadsArriveOnce) {
  std::vector<KROUnicodeString> names;
  std::uint64_t total = 0;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("stream_" + std::to_string(i));
    const std::string bytes = kro_store_test::Bytes(100 + static_cast<std::size_t>(i % 37) * 53,
                                                    static_cast<unsigned>(i));
    total += bytes.size();
    Put(names.back().str(), bytes);
  }

  ASSERT_HR(S_OK, CheckoutMT(Ticket(names), GetParam(), 8));

  const auto got = Arrived(GetParam());
  ASSERT_EQ(1000u, got.size());
  for (int i = 0; i < 1000; ++i) {
    const auto it = got.find("stream_" + std::to_string(i));
    ASSERT_NE(got.end(), it) << i;
    EXPECT_EQ(kro_store_test::Bytes(100 + static_cast<std::size_t>(i % 37) * 53,
                                    static_cast<unsigned>(i)),
              it->second);
  }
  if (GetParam() == KROZUBClient::Plain) {
    for (const auto& [name, times] : sink.asked) EXPECT_EQ(1, times) << name;
  }
  EXPECT_EQ(1, monitor.starts.load());
  EXPECT_TRUE(monitor.startedBeforeFiles);
  EXPECT_FALSE(monitor.reportedBeforeStart.load());
  EXPECT_EQ(total, monitor.total);
  EXPECT_EQ(1000, monitor.count);
  EXPECT_EQ(1000, monitor.files.load());
  EXPECT_EQ(1000, monitor.endedFiles.load());
  EXPECT_EQ(8, monitor.ends.load());
  EXPECT_TRUE(monitor.errors.empty());
}

// Failures of some streams fail the call and reach the monitor; the rest arrive.
TEST_P(CheckoutMTHandlerTest, FailedStreamsAreReportedAndTheOthersArrive) {
  std::vector<KROUnicodeString> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("s" + std::to_string(i));
    if (i % 10 != 3) Put(names.back().str(), "bytes " + std::to_string(i));
  }
  EXPECT_HR(STG_E_FILENOTFOUND, CheckoutMT(Ticket(names), GetParam(), 4));
  EXPECT_EQ(36u, Arrived(GetParam()).size());
  EXPECT_EQ(4u, monitor.errors.size());
  EXPECT_EQ(STG_E_FILENOTFOUND, monitor.returnCode.load());
  EXPECT_EQ(4, monitor.ends.load());
  // The download threads failed; the caller's thread reads one of their texts.
  const std::string text = LastError();
  EXPECT_THAT(text, ::testing::ContainsRegex("stream '?s(3|13|23|33)[^0-9]"));
  EXPECT_THAT(monitor.errors, ::testing::Contains(::testing::EndsWith(": " + text)));
}

INSTANTIATE_TEST_SUITE_P(Handlers, CheckoutMTHandlerTest,
                         ::testing::Values(KROZUBClient::Plain, KROZUBClient::Compressed));

struct EndCase {
  int streams;
  int threads;
};
class CheckoutMTEndTest : public CheckoutMTTest, public ::testing::WithParamInterface<EndCase> {};

// However many threads actually run (at most 64, at most one per stream), the monitor
// gets exactly as many End calls as the caller asked threads for.
TEST_P(CheckoutMTEndTest, MakesExactlyThreadCountEndCalls) {
  std::vector<KROUnicodeString> names;
  for (int i = 0; i < GetParam().streams; ++i) {
    names.push_back("n" + std::to_string(i));
    Put(names.back().str(), "x" + std::to_string(i));
  }
  ASSERT_HR(S_OK, CheckoutMT(Ticket(names), KROZUBClient::Plain, GetParam().threads));
  EXPECT_EQ(static_cast<std::size_t>(GetParam().streams), Arrived(KROZUBClient::Plain).size());
  EXPECT_EQ(GetParam().threads, monitor.ends.load());
  EXPECT_EQ(1, monitor.starts.load());
}

INSTANTIATE_TEST_SUITE_P(Counts, CheckoutMTEndTest,
                         ::testing::Values(EndCase{0, 3}, EndCase{3, 8}, EndCase{200, 100},
                                           EndCase{5, 1}),
                         [](const auto& test) {
                           return std::to_string(test.param.streams) + "_streams_on_" +
                                  std::to_string(test.param.threads) + "_threads";
                         });

struct FailingEndCase {
  const char* name;
  int handler;
  int streams;
  int threads;
  int failingEnd;  // which End fails; the last one is where a module's monitor extracts
};
void PrintTo(const FailingEndCase& c, std::ostream* os) { *os << c.name; }
class CheckoutMTFailingEndTest : public CheckoutMTTest,
                                 public ::testing::WithParamInterface<FailingEndCase> {};

// An End that fails (as the module's monitor's last End does when the archives cannot be
// extracted) fails the checkout with its code, still after exactly threadCount End calls.
TEST_P(CheckoutMTFailingEndTest, FailingEndFailsTheCheckout) {
  std::vector<KROUnicodeString> names;
  for (int i = 0; i < GetParam().streams; ++i) {
    names.push_back("e" + std::to_string(i));
    Put(names.back().str(), "bytes " + std::to_string(i));
  }
  monitor.failingEnd = GetParam().failingEnd;
  monitor.endFailure = STG_E_WRITEFAULT;
  EXPECT_HR(STG_E_WRITEFAULT, CheckoutMT(Ticket(names), GetParam().handler, GetParam().threads));
  EXPECT_EQ(GetParam().threads, monitor.ends.load());
  EXPECT_THAT(LastError(), HasSubstr("monitor"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CheckoutMTFailingEndTest,
    ::testing::Values(FailingEndCase{"LastOfFourZipped", KROZUBClient::Compressed, 3, 4, 4},
                      FailingEndCase{"LastOfTwoPlain", KROZUBClient::Plain, 8, 2, 2},
                      FailingEndCase{"FirstOfThreePlain", KROZUBClient::Plain, 8, 3, 1},
                      FailingEndCase{"MissingEndOfSixPlain", KROZUBClient::Plain, 2, 6, 3},
                      FailingEndCase{"LastOfTwoWithoutStreams", KROZUBClient::Compressed, 0, 2, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// A refused ticket, or a request that fails before any download, still completes the
// monitor's count of End calls.
TEST_F(CheckoutMTTest, RefusedRequestStillEndsEveryExpectedThread) {
  Put("one", "1");
  EXPECT_HR(E_ACCESSDENIED, CheckoutMT("garbage", KROZUBClient::Plain, 5));
  EXPECT_EQ(5, monitor.ends.load());
  EXPECT_EQ(1, monitor.starts.load());
  EXPECT_EQ(E_ACCESSDENIED, monitor.returnCode.load());
  EXPECT_HR(E_ACCESSDENIED,
            CheckoutMT(Ticket({"one"}, KROZUBOperation::Checkin), KROZUBClient::Compressed, 2));
  EXPECT_EQ(7, monitor.ends.load());
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(CheckoutMTTest, NoThreadIsRefusedWithoutTouchingTheMonitor) {
  Put("one", "1");
  EXPECT_HR(E_INVALIDARG, CheckoutMT(Ticket({"one"}), KROZUBClient::Plain, 0));
  EXPECT_EQ(0, monitor.starts.load());
  EXPECT_EQ(0, monitor.ends.load());
}

TEST_F(CheckoutMTTest, UnwantedStreamIsSkipped) {
  Put("wanted", "w");
  Put("unwanted", "u");
  ASSERT_HR(S_OK, CheckoutMT(Ticket({"wanted", "unwanted"}), KROZUBClient::Plain, 2));
  EXPECT_EQ((std::map<std::string, std::string>{{"wanted", "w"}}), Arrived(KROZUBClient::Plain));
  EXPECT_TRUE(monitor.errors.empty());
}

}  // namespace
