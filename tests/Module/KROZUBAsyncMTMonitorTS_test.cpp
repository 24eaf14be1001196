// The multi-threaded download monitor: forwarding, counting, the final End's extraction.
// Its event texts, the process-wide settings and its concurrent use are tested in
// tests/ModuleMonitor, in processes of their own.
#include "KROZUBAsyncMTMonitorTS.h"

#include <fstream>
#include <functional>

#include "../ModuleMonitor/MonitorTestSupport.h"

namespace {

namespace fs = std::filesystem;
using monitor_test::DirectorySink;
using monitor_test::MakeMonitor;
using monitor_test::RecordingObserver;
using monitor_test::WriteZip;
using testing::ElementsAre;
using testing::IsEmpty;

// The monitor passes this one text both as the file and as the error of PushError when an archive
// fails, so an event does not tell which archive it was.
constexpr const char* kUnzipFailed = "KROZUBAsyncMTMonitorTS: PushError for unzip FAILED";
// A failure code (top bit set) that differs from the S_OK and E_FAIL the monitor returns by
// itself, so seeing it proves that the result came from the observer. The cast is needed because
// the unsigned literal does not fit a signed 32-bit value.
constexpr HRESULT kObserverCode = static_cast<HRESULT>(0x80041234u);

// Archives lie in _temp and extracted entries in _out, so a check for a deleted archive cannot be
// confused by an extracted file. The observer and the destruction flag are fixture members and
// therefore outlive a monitor held by a test body.
class ZUBAsyncMTMonitorTest : public testing::Test {
 protected:
  fs::path Archive(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path path = _temp.path() / name;
    WriteZip(path, entries);
    return path;
  }
  // A sink writing into the destination directory, listing the archives (paths as text).
  DirectorySink* Sink(const std::vector<fs::path>& archives) {
    std::vector<std::string> paths;
    for (const fs::path& archive : archives) paths.push_back(archive.string());
    // The caller gets an owning raw pointer and must hand it to a monitor, whose last Release
    // destroys the sink. A test may keep the pointer to read the sink's counters, but only while
    // that monitor lives.
    return new DirectorySink(_out.path(), paths, &_sinkDestroyed);
  }
  std::string Written(const std::string& name) const {
    return kro_test::ReadFile(_out.path() / name);
  }

  kro_test::TempDir _temp;
  kro_test::TempDir _out;
  // Set through the address given to the sink, so it can still be read after the sink is gone.
  std::atomic<bool> _sinkDestroyed{false};
  RecordingObserver _observer;
};

// --- forwarding -------------------------------------------------------------------------

struct ForwardCase {
  const char* label;
  std::function<void(RecordingObserver&)> answer;  // makes the observer answer kObserverCode
  std::function<HRESULT(KROZUBAsyncMTMonitorTS&)> call;
  // The exact text the observer records for the call, arguments included, such as "EndFile" or
  // "UpdateStatus(4294967295)".
  std::string forwarded;
};

class ZUBAsyncMTMonitorForwardTest : public ZUBAsyncMTMonitorTest,
                                     public testing::WithParamInterface<ForwardCase> {};

// The observer is first told what to answer, then a single report is made. ElementsAre with one
// element also rules out a report that is forwarded twice or accompanied by another event.
TEST_P(ZUBAsyncMTMonitorForwardTest, PassesTheReportAndTheObserversResult) {
  const ForwardCase& c = GetParam();
  c.answer(_observer);
  auto monitor = MakeMonitor(_observer, Sink({}), 1);
  EXPECT_HR(kObserverCode, c.call(*monitor));
  EXPECT_THAT(_observer.Events(), ElementsAre(c.forwarded));
}

KROSysTSUnicodeString Ts(const char* text) { return KROSysTSUnicodeString(text); }

// The values sit where forwarding could go wrong. 5000000000 exceeds 32 bits and would arrive as
// 705032704 if cut down, 0xFFFFFFFF would show as -1 if it turned signed, and "%s" in a file name
// must come through as plain text, not act as a format.
INSTANTIATE_TEST_SUITE_P(
    EachReport, ZUBAsyncMTMonitorForwardTest,
    testing::Values(
        ForwardCase{"Start", [](RecordingObserver& o) { o.startResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) { return m.Start(5000000000ull, 7); },
                    "Start(5000000000,7)"},
        ForwardCase{"StartFile", [](RecordingObserver& o) { o.startFileResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) { return m.StartFile(Ts("a b%s.txt"), 42); },
                    "StartFile(a b%s.txt,42)"},
        ForwardCase{"StartFileOfTheBase",
                    [](RecordingObserver& o) { o.startFileResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) {
                      KROUnicodeString name("n");
                      // Calling through the base reference with a KROUnicodeString covers the
                      // interface's own signature; the case before passes a KROSysTSUnicodeString
                      // to the monitor directly. Both must give the observer the same form of
                      // event.
                      KROIZUBClientMonitorTS& base = m;
                      return base.StartFile(name, 1);
                    },
                    "StartFile(n,1)"},
        ForwardCase{"EndFile", [](RecordingObserver& o) { o.endFileResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) { return m.EndFile(); }, "EndFile"},
        ForwardCase{"UpdateStatus",
                    [](RecordingObserver& o) { o.updateStatusResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) { return m.UpdateStatus(0xFFFFFFFFu); },
                    "UpdateStatus(4294967295)"},
        ForwardCase{"PushError", [](RecordingObserver& o) { o.pushErrorResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) { return m.PushError(Ts("f"), Ts("disk full")); },
                    "PushError(f|disk full)"},
        ForwardCase{"PushErrorOfTheBase",
                    [](RecordingObserver& o) { o.pushErrorResult = kObserverCode; },
                    [](KROZUBAsyncMTMonitorTS& m) {
                      KROUnicodeString file("g");
                      KROUnicodeString error("e");
                      KROIZUBClientMonitorTS& base = m;
                      return base.PushError(file, error);
                    },
                    "PushError(g|e)"}),
    [](const testing::TestParamInfo<ForwardCase>& p) { return p.param.label; });

// The code is handed back to the caller, failure or success, and the observer hears nothing of it.
TEST_F(ZUBAsyncMTMonitorTest, SetReturnCodeGivesTheCodeBack) {
  auto monitor = MakeMonitor(_observer, Sink({}), 1);
  EXPECT_HR(kObserverCode, monitor->SetReturnCode(kObserverCode));
  EXPECT_HR(S_OK, monitor->SetReturnCode(S_OK));
  EXPECT_THAT(_observer.Events(), IsEmpty());
}

// --- interface and counting -------------------------------------------------------------

TEST_F(ZUBAsyncMTMonitorTest, QueryInterfaceHandsOutNothingAndLeavesTheOutPointer) {
  auto monitor = MakeMonitor(_observer, Sink({}), 1);
  int marker = 0;
  for (const IID* iid : {&IID_KROIUnknown, &IID_KROILockBytes2}) {
    // The out pointer starts at a marker instead of null, so the check can tell an untouched
    // pointer from one that was reset. Callers must go by the E_FAIL and not by a null pointer.
    void* out = &marker;
    EXPECT_HR(E_FAIL, monitor->QueryInterface(*iid, &out));
    EXPECT_EQ(&marker, out);
  }
}

TEST_F(ZUBAsyncMTMonitorTest, CountsReferencesAndTheLastReleaseDestroysTheSink) {
  // Created without MakeMonitor so that the test owns the raw count: a new monitor starts with one
  // reference, which is why the first AddRef gives 2. After the Release that returns 0 the pointer
  // must not be used.
  auto* monitor = new KROZUBAsyncMTMonitorTS(&_observer, Sink({}), 1);
  EXPECT_EQ(2u, monitor->AddRef());
  EXPECT_EQ(3u, monitor->AddRef());
  EXPECT_EQ(2u, monitor->Release());
  EXPECT_EQ(1u, monitor->Release());
  EXPECT_FALSE(_sinkDestroyed);
  EXPECT_EQ(0u, monitor->Release());
  EXPECT_TRUE(_sinkDestroyed);
  EXPECT_THAT(_observer.Events(), IsEmpty());  // the observer is not the monitor's to end
}

using ZUBAsyncMTMonitorDeathTest = ZUBAsyncMTMonitorTest;

TEST_F(ZUBAsyncMTMonitorDeathTest, ConstructionWithoutObserverIsFatal) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, which
  // does not depend on the threads alive in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(new KROZUBAsyncMTMonitorTS(nullptr, nullptr, 1), "AssertionFailed:");
}

// --- the final End ----------------------------------------------------------------------

TEST_F(ZUBAsyncMTMonitorTest, OnlyTheExpectedEndExtractsAndEndsTheObserver) {
  const fs::path archive = Archive("a.zip", {{"s1", "one"}});
  DirectorySink* sink = Sink({archive});
  // With a failure code as the observer's answer, the S_OK of the first two calls can only be the
  // monitor's own.
  _observer.endResult = kObserverCode;
  // Three Ends are expected: calls one and two just count, call three extracts, deletes the
  // archive and returns the observer's result, and calls four and five do nothing.
  auto monitor = MakeMonitor(_observer, sink, 3);

  EXPECT_HR(S_OK, monitor->End());
  EXPECT_HR(S_OK, monitor->End());
  EXPECT_EQ(0, sink->zOutStreamCalls);
  EXPECT_THAT(_observer.Events(), IsEmpty());
  EXPECT_TRUE(fs::exists(archive));

  EXPECT_HR(kObserverCode, monitor->End());
  EXPECT_EQ(1, sink->zOutStreamCalls);
  EXPECT_EQ("one", Written("s1"));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_THAT(_observer.Events(), ElementsAre("End"));

  // Past the expected count: nothing more happens.
  EXPECT_HR(S_OK, monitor->End());
  EXPECT_HR(S_OK, monitor->End());
  EXPECT_EQ(1, sink->zOutStreamCalls);
  EXPECT_THAT(_observer.Events(), ElementsAre("End"));
}

TEST_F(ZUBAsyncMTMonitorTest, WithoutArchivesTheFinalEndOnlyEndsTheObserver) {
  DirectorySink* sink = Sink({});
  auto monitor = MakeMonitor(_observer, sink, 1);
  EXPECT_HR(S_OK, monitor->End());
  EXPECT_THAT(_observer.Events(), ElementsAre("End"));
  EXPECT_THAT(sink->Asked(), IsEmpty());
}

TEST_F(ZUBAsyncMTMonitorTest, ArchivesAreExtractedInCreationOrderAndDeleted) {
  // b.zip is written to disk first but listed second. The expected order z, x, y therefore follows
  // the sink's list, and within an archive the order of its entries.
  const fs::path second = Archive("b.zip", {{"x", "from b"}, {"y", ""}});
  const fs::path first = Archive("a.zip", {{"z", "from a"}});
  DirectorySink* sink = Sink({first, second});
  auto monitor = MakeMonitor(_observer, sink, 1);

  EXPECT_HR(S_OK, monitor->End());
  EXPECT_THAT(sink->Asked(), ElementsAre("z", "x", "y"));
  EXPECT_EQ("from a", Written("z"));
  EXPECT_EQ("from b", Written("x"));
  // An empty entry must still produce a file, so its existence is checked apart from its content.
  EXPECT_TRUE(fs::exists(_out.path() / "y"));
  EXPECT_EQ("", Written("y"));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_THAT(_observer.Events(), ElementsAre("End"));
}

TEST_F(ZUBAsyncMTMonitorTest, AFailedArchiveIsPushedAndTheOthersAreStillExtracted) {
  const fs::path unknown = Archive("unknown.zip", {{"nobody", "lost"}});
  const fs::path corrupt = _temp.path() / "corrupt.zip";
  std::ofstream(corrupt, std::ios::binary) << "this is not a zip archive";
  const fs::path good = Archive("good.zip", {{"kept", "bytes"}});
  DirectorySink* sink = Sink({unknown, corrupt, good});
  // S_FALSE counts as success for the FAILED macro, yet an entry without a destination must make
  // its archive a failed one. An extraction that tested with FAILED alone would miss it.
  sink->Answer("nobody", S_FALSE);
  _observer.endResult = kObserverCode;
  auto monitor = MakeMonitor(_observer, sink, 1);

  EXPECT_HR(kObserverCode, monitor->End());
  const std::string pushed = std::string("PushError(") + kUnzipFailed + "|" + kUnzipFailed + ")";
  // One push for each of the two bad archives comes before End, so the observer has heard of the
  // failures by the time it is ended. End's own result is still what the caller gets.
  EXPECT_THAT(_observer.Events(), ElementsAre(pushed, pushed, "End"));
  EXPECT_EQ("bytes", Written("kept"));
  // Failed or not, every archive is gone.
  EXPECT_FALSE(fs::exists(unknown));
  EXPECT_FALSE(fs::exists(corrupt));
  EXPECT_FALSE(fs::exists(good));
}

TEST_F(ZUBAsyncMTMonitorTest, AFinalEndWithoutSinkEndsTheObserverAndFails) {
  auto monitor = MakeMonitor(_observer, nullptr, 2);
  EXPECT_HR(S_OK, monitor->End());
  // The observer answers S_OK, so the E_FAIL below stems from the missing sink and not from the
  // observer, which is ended all the same.
  _observer.endResult = S_OK;
  EXPECT_HR(E_FAIL, monitor->End());
  EXPECT_THAT(_observer.Events(), ElementsAre("End"));
}

// --- ILB2Unzip --------------------------------------------------------------------------

TEST_F(ZUBAsyncMTMonitorTest, UnzipCopiesAnEntryLargerThanTheBufferWhole) {
  // 4096123 bytes: two full pieces of 2048000 and a rest of 123, so the copy has to loop and then
  // write a short last piece.
  std::string big(2048000 * 2 + 123, '\0');
  // Neighbouring bytes differ, for example 0, 247 and 238 for i = 0, 1 and 2, so a wrongly filled
  // stretch shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  const fs::path archive = Archive("big.zip", {{"big", big}});
  // The sink lives on the stack and goes to ILB2Unzip by reference. The monitor gets a null sink,
  // because it would destroy one that it was given.
  DirectorySink sink(_out.path(), {});
  auto monitor = MakeMonitor(_observer, nullptr, 1);
  KROUnicodeString path(archive.string());
  EXPECT_HR(S_OK, monitor->ILB2Unzip(sink, path));
  EXPECT_TRUE(Written("big") == big);
  EXPECT_FALSE(fs::exists(archive));
  // ILB2Unzip leaves the observer alone; pushing errors and ending belong to the final End.
  EXPECT_THAT(_observer.Events(), IsEmpty());
}

TEST_F(ZUBAsyncMTMonitorTest, UnzipReturnsTheSinksCodeAndDeletesTheArchive) {
  const fs::path archive = Archive("a.zip", {{"first", "1"}, {"second", "2"}});
  DirectorySink sink(_out.path(), {});
  sink.Answer("second", S_FALSE);
  auto monitor = MakeMonitor(_observer, nullptr, 1);
  KROUnicodeString path(archive.string());
  // The sink's S_FALSE comes back unchanged, so a caller has to compare with S_OK to notice an
  // incomplete extraction.
  EXPECT_HR(S_FALSE, monitor->ILB2Unzip(sink, path));
  EXPECT_EQ("1", Written("first"));  // what was copied before the failure stays
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ZUBAsyncMTMonitorTest, UnzipOfAMissingArchiveFails) {
  DirectorySink sink(_out.path(), {});
  auto monitor = MakeMonitor(_observer, nullptr, 1);
  KROUnicodeString path((_temp.path() / "absent.zip").string());
  EXPECT_TRUE(FAILED(monitor->ILB2Unzip(sink, path)));
  // The archive is opened before a destination is requested, so a missing one leaves no empty
  // output behind.
  EXPECT_THAT(sink.Asked(), IsEmpty());
}

}  // namespace
