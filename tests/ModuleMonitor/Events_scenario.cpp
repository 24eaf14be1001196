// The monitor's trace events, with the event source enabled for the whole process.
#include <fstream>
#include <functional>

#include "MonitorTestSupport.h"

namespace {

namespace fs = std::filesystem;
using monitor_test::AddressText;
using monitor_test::DirectorySink;
using monitor_test::EventCapture;
using monitor_test::MakeMonitor;
using monitor_test::RecordingObserver;
using monitor_test::WriteZip;
using testing::ElementsAre;
using testing::ElementsAreArray;

class MonitorEventsTest : public testing::Test {
 protected:
  EventCapture _events;  // first: the source is enabled before anything emits
  kro_test::TempDir _temp;
  kro_test::TempDir _out;
  // Belongs to the fixture, so it outlives the monitors, which are locals of the test bodies and
  // hold a pointer to it.
  RecordingObserver _observer;
};

// Runs each report except End once, in a fixed order. UpdateStatus and SetReturnCode leave no
// line, so six calls give four events.
TEST_F(MonitorEventsTest, EachReportSendsItsEventButStatusUpdates) {
  auto monitor = MakeMonitor(_observer, nullptr, 1);
  const std::string at = AddressText(monitor.Get());
  // The largest 64-bit value: a size cut to 32 bits or printed as signed would show up in the
  // text.
  monitor->Start(18446744073709551615ull, 1000);
  // The %d in the name must come out unchanged, which fails if the name is ever used as a format
  // string. The size is 2 to the power 32, which would read 0 if cut to 32 bits.
  monitor->StartFile(KROSysTSUnicodeString("dir/file%d.bin"), 4294967296ull);
  monitor->UpdateStatus(77);
  monitor->EndFile();
  monitor->PushError(KROSysTSUnicodeString("f1"), KROSysTSUnicodeString("checksum mismatch"));
  monitor->SetReturnCode(S_OK);

  EXPECT_THAT(_events.Lines(),
              ElementsAre("[0,514] KROZUBAsyncMTMonitorTS: Start from monitor " + at +
                              " of size 18446744073709551615 of streams 1000",
                          "[0,1026] KROZUBAsyncMTMonitorTS: StartFile from monitor " + at +
                              " of file dir/file%d.bin of size 4294967296",
                          "[0,1026] KROZUBAsyncMTMonitorTS: EndFile from monitor " + at,
                          "[2,514] KROZUBAsyncMTMonitorTS: PushError from monitor " + at +
                              " of file f1 with error checksum mismatch"));
}

TEST_F(MonitorEventsTest, EveryEndSendsItsEvent) {
  // Two Ends are expected and three are sent. The sink lists no archives, so the final End adds no
  // extraction lines of its own.
  auto monitor = MakeMonitor(_observer, new DirectorySink(_out.path(), {}), 2);
  const std::string end =
      "[0,514] KROZUBAsyncMTMonitorTS: End from monitor " + AddressText(monitor.Get());
  monitor->End();
  monitor->End();
  monitor->End();  // past the expected count
  EXPECT_THAT(_events.Lines(), ElementsAre(end, end, end));
}

TEST_F(MonitorEventsTest, TheFinalEndReportsEachArchiveWithItsSize) {
  const fs::path first = _temp.path() / "first.zip";
  const fs::path second = _temp.path() / "second.zip";
  WriteZip(first, {{"a", "alpha"}, {"b", "beta"}});
  // The size in the event is that of the zip file on disk, not of the 10000 bytes packed in it, so
  // the expected numbers are read from the files once WriteZip has closed them.
  WriteZip(second, {{"c", std::string(10000, 'c')}});
  const auto firstSize = std::to_string(fs::file_size(first));
  const auto secondSize = std::to_string(fs::file_size(second));
  auto monitor =
      MakeMonitor(_observer, new DirectorySink(_out.path(), {first.string(), second.string()}), 1);
  const std::string at = AddressText(monitor.Get());

  ASSERT_HR(S_OK, monitor->End());
  const std::string ok = "[0,514] KROZUBAsyncMTMonitorTS ZIP extract OK " + at;
  const std::string finished =
      "[0,1026] KROZUBAsyncMTMonitorTS::End ZIP finished from monitor " + at + " of size ";
  // One OK line comes per extracted entry and one finished line per archive: two OK lines for a
  // and b, then the first size, then one OK line for c and the second size.
  EXPECT_THAT(_events.Lines(),
              ElementsAre("[0,514] KROZUBAsyncMTMonitorTS: End from monitor " + at, ok, ok,
                          finished + firstSize, ok, finished + secondSize));
}

TEST_F(MonitorEventsTest, AFailedArchiveSendsTheUnzipFailureEvents) {
  const fs::path good = _temp.path() / "good.zip";
  const fs::path unknown = _temp.path() / "unknown.zip";
  WriteZip(good, {{"a", "alpha"}});
  WriteZip(unknown, {{"stranger", "x"}});
  const auto goodSize = std::to_string(fs::file_size(good));
  const auto unknownSize = std::to_string(fs::file_size(unknown));
  // Never created, so both opening it and reading its size fail.
  const fs::path missing = _temp.path() / "missing.zip";
  auto* sink = new DirectorySink(_out.path(), {good.string(), missing.string(), unknown.string()});
  // S_FALSE is a success code to the SUCCEEDED macro, yet as the sink's answer, with no stream, it
  // must count as a failed entry.
  sink->Answer("stranger", S_FALSE);
  auto monitor = MakeMonitor(_observer, sink, 1);
  const std::string at = AddressText(monitor.Get());

  monitor->End();
  const std::string finished =
      "[0,1026] KROZUBAsyncMTMonitorTS::End ZIP finished from monitor " + at + " of size ";
  const std::string failed = "[0,1026] KROZUBAsyncMTMonitorTS: PushError for unzip FAILED";
  // A failed archive does not stop the run: the missing one is followed by the unknown one. Each
  // failure gives three lines in order: the text of the step that failed, the finished line, then
  // the PushError line.
  EXPECT_THAT(
      _events.Lines(),
      ElementsAreArray(std::vector<std::string>{
          "[0,514] KROZUBAsyncMTMonitorTS: End from monitor " + at,
          "[0,514] KROZUBAsyncMTMonitorTS ZIP extract OK " + at, finished + goodSize,
          // A size that cannot be read leaves the one before.
          "[0,514] KROZUBAsyncMTMonitorTS::ILB2Unzip Failed to extract zip OutputStream " + at,
          finished + goodSize, failed,
          "[0,514] KROZUBAsyncMTMonitorTS::ILB2Unzip Corrupted zip archive " + at,
          finished + unknownSize, failed}));
}

// The failure texts of the extraction's steps, each with the single space before the
// address.
struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* label;
  // Runs before the extraction to put the archive in place, and may set the sink's answers.
  std::function<void(const fs::path& archive, DirectorySink& sink)> arrange;
  std::string text;
};

class MonitorUnzipFailureTest : public MonitorEventsTest,
                                public testing::WithParamInterface<FailureCase> {};

// Calls ILB2Unzip directly instead of going through End, so the step's own text is the only event
// and no finished or PushError line follows.
TEST_P(MonitorUnzipFailureTest, SendsTheStepsTextWithTheAddress) {
  const fs::path archive = _temp.path() / "a.zip";
  // Lives on the stack and is only lent to the call. The monitor is built with a null sink, so it
  // has nothing to destroy.
  DirectorySink sink(_out.path(), {});
  GetParam().arrange(archive, sink);
  auto monitor = MakeMonitor(_observer, nullptr, 1);
  KROUnicodeString path(archive.string());
  // Compared with S_OK rather than tested with FAILED, so a success code such as S_FALSE would
  // count as not extracted too.
  EXPECT_TRUE(monitor->ILB2Unzip(sink, path) != S_OK);
  EXPECT_THAT(_events.Lines(), ElementsAre("[0,514] KROZUBAsyncMTMonitorTS::ILB2Unzip " +
                                           GetParam().text + " " + AddressText(monitor.Get())));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MonitorUnzipFailureTest,
    testing::Values(FailureCase{"NotAnArchive",
                                [](const fs::path& archive, DirectorySink&) {
                                  // Starts with the letters of a zip signature but has no archive
                                  // structure behind them, so opening it fails with the same text
                                  // as a missing file.
                                  std::ofstream(archive, std::ios::binary) << "PK but not really";
                                },
                                "Failed to extract zip OutputStream"},
                    FailureCase{"UnknownEntry",
                                [](const fs::path& archive, DirectorySink& sink) {
                                  WriteZip(archive, {{"e", "x"}});
                                  // The sink refuses the entry with E_FAIL, which gives the same
                                  // text as the S_FALSE answer in the test above.
                                  sink.Answer("e", E_FAIL);
                                },
                                "Corrupted zip archive"},
                    FailureCase{"DestinationCannotBeOpened",
                                [](const fs::path& archive, DirectorySink&) {
                                  // The directory is not created under the output directory, so
                                  // the sink's attempt to create the file fails. This has a text
                                  // of its own, unlike an entry the sink refuses by name.
                                  WriteZip(archive, {{"no-such-dir/e", "x"}});
                                },
                                "Failed to open final destination"}),
    [](const testing::TestParamInfo<FailureCase>& p) { return p.param.label; });

}  // namespace
