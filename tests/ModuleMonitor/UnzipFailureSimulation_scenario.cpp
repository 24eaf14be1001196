// The unzip failure simulation: one archive completion per process is reported failed.
#include "MonitorTestSupport.h"

namespace {

namespace fs = std::filesystem;
using monitor_test::DirectorySink;
using monitor_test::MakeMonitor;
using monitor_test::RecordingObserver;
using monitor_test::WriteZip;
using testing::ElementsAre;

const std::string kPushed =
    "PushError(KROZUBAsyncMTMonitorTS: PushError for unzip FAILED|"
    "KROZUBAsyncMTMonitorTS: PushError for unzip FAILED)";

TEST(UnzipFailureSimulation, OnlyTheFirstCompletionOfTheProcessIsReportedFailed) {
  // Before anything reads the framework's settings.
  kro_test::ScopedEnv simulation("KRO_VVS_UNZIP_FAILURE_SIMULATION", std::string("1"));
  kro_test::TempDir temp;
  kro_test::TempDir out;
  std::vector<std::string> archives;
  for (const char* name : {"a", "b", "c"}) {
    const fs::path archive = temp.path() / (std::string(name) + ".zip");
    WriteZip(archive, {{name, std::string("content of ") + name}});
    archives.push_back(archive.string());
  }

  RecordingObserver first;
  auto monitor = MakeMonitor(first, new DirectorySink(out.path(), {archives[0], archives[1]}), 1);
  EXPECT_HR(S_OK, monitor->End());
  // Reported failed although it was extracted; the next archive reports its real result.
  EXPECT_THAT(first.Events(), ElementsAre(kPushed, "End"));
  EXPECT_EQ("content of a", kro_test::ReadFile(out.path() / "a"));
  EXPECT_EQ("content of b", kro_test::ReadFile(out.path() / "b"));

  // Another monitor of the same process: the simulation is spent.
  RecordingObserver second;
  auto later = MakeMonitor(second, new DirectorySink(out.path(), {archives[2]}), 1);
  EXPECT_HR(S_OK, later->End());
  EXPECT_THAT(second.Events(), ElementsAre("End"));
  EXPECT_EQ("content of c", kro_test::ReadFile(out.path() / "c"));
}

}  // namespace
