// The lock bytes of a vault URL over a store that fails: a stream read from it fails with
// the store and the stream in the error log and leaves no copy behind; a stream written
// to it fails at Close, with the store and the stream told to the host's observer,
// nothing under the stream's name in the store, and the written bytes kept.
#include "KROVVSObserverServices.h"
#include "LockBytesTestSupport.h"

namespace {

using namespace lock_bytes_test;

struct FaultCase {
  const char* label;
  const char* fault;  // kro_test::FaultStore query for EastStore
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class LockBytesFaults : public testing::TestWithParam<FaultCase> {
 protected:
  TempDir temp;
  ScopedEnv krotemp{"KROTemp", temp.str()};
  StoreSandbox sandbox{{{"EastStore", false, GetParam().fault}}};
  Component component;
  KROVVSUrl url = sandbox.TargetIn("EastStore", "bin", "doc");
  const std::string bytes = Pattern(3 * kChunk + 1234, 7);
  const std::string actionUrl = sandbox.ActionUrl("EastStore").str();

  fs::path TmpFile() const { return TemporaryFile(url, temp.path()); }
  std::string Errors() const { return ReadWholeFile(sandbox.Root() / "errors.log"); }
};

class ReadFromFailingStore : public LockBytesFaults {};

TEST_P(ReadFromFailingStore, FailsNamingStoreAndStreamAndLeavesNoCopy) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  fs::remove(TmpFile());  // the read can only come from the store
  std::string read;
  HRESULT hr = S_OK;
  std::string lines;
  {
    StdoutCapture out;
    hr = ReadStream(component, url, read);
    lines = out.Take();
  }
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(read.empty()) << read.size() << " bytes served";
  EXPECT_GT(kro_test::FaultStore::Tripped(actionUrl), 0);
  const std::string errors = Errors();
  EXPECT_NE(std::string::npos, errors.find(actionUrl)) << errors << lines;
  EXPECT_NE(std::string::npos, errors.find(MarshalledName(url).str())) << errors << lines;
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path() / "zubilb2"))
    left.push_back(entry.path().filename());
  EXPECT_THAT(left, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadFromFailingStore,
                         testing::Values(FaultCase{"StreamDiesMidway", "fail=read&after=1000"},
                                         FaultCase{"FirstReadFails", "fail=read"},
                                         FaultCase{"StreamCannotBeOpened", "fail=get&code=denied"}),
                         [](const testing::TestParamInfo<FaultCase>& p) {
                           return std::string(p.param.label);
                         });

class WriteToFailingStore : public LockBytesFaults {
 protected:
  // The upload at Close reports to the host's observer, as a bulk send does.
  void SetUp() override { KROVVSObserverServices::InstallVVSObserver(&observer); }
  void TearDown() override { KROVVSObserverServices::InstallVVSObserver(nullptr); }
  RecordingObserver observer;
};

TEST_P(WriteToFailingStore, FailsAtCloseNamingStoreAndStreamStoresNothingAndKeepsTheBytes) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, bytes));
  HRESULT hr = S_OK;
  std::string lines;
  {
    StdoutCapture out;
    hr = lockBytes->Close(0);
    lines = out.Take();
  }
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(1, kro_test::FaultStore::Tripped(actionUrl));
  EXPECT_FALSE(sandbox.Stored("EastStore", url));
  EXPECT_THAT(sandbox.StreamNames("EastStore"), testing::IsEmpty())
      << "nothing partial under a name";
  EXPECT_TRUE(ReadWholeFile(TmpFile()) == bytes) << "the written bytes are kept";
  EXPECT_NE(std::string::npos, lines.find(TmpFile().filename().string())) << lines;
  ASSERT_EQ(1u, observer.errors.size()) << testing::PrintToString(observer.events);
  EXPECT_NE(std::string::npos, observer.errors[0].find(actionUrl)) << observer.errors[0];
  EXPECT_NE(std::string::npos, observer.errors[0].find(MarshalledName(url).str()))
      << observer.errors[0];
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteToFailingStore,
                         testing::Values(FaultCase{"StreamCannotBeStarted", "fail=put"},
                                         FaultCase{"DiskFullMidway", "fail=write&after=1000"},
                                         FaultCase{"CommitFails", "fail=commit"},
                                         FaultCase{"BatchSyncFails", "fail=batch"}),
                         [](const testing::TestParamInfo<FaultCase>& p) {
                           return std::string(p.param.label);
                         });

}  // namespace
