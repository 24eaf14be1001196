// The monitor used as the download threads use it: every operation from many threads at
// once, on one monitor and on several monitors sharing the class-wide lock.
#include <algorithm>
#include <functional>
#include <thread>

#include "MonitorTestSupport.h"

namespace {

namespace fs = std::filesystem;
using monitor_test::DirectorySink;
using monitor_test::EventCapture;
using monitor_test::MakeMonitor;
using monitor_test::MonitorRef;
using monitor_test::RecordingObserver;
using monitor_test::WriteZip;

constexpr int kThreads = 8;
constexpr int kFilesPerThread = 50;
// A failure code that nothing else in these tests returns, so an End that handed back the
// observer's own result can be told from one that returned S_OK.
constexpr HRESULT kObserverEnd = static_cast<HRESULT>(0x80045678u);

// Returns only after every thread has been joined, so a body may capture the caller's locals by
// reference, and the results can be read afterwards without a lock.
void RunThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

// One download thread's reports, then its End; the End's result is kept.
void Download(KROZUBAsyncMTMonitorTS& monitor, int thread, HRESULT& endResult) {
  // Each thread holds a reference of its own for the length of its reports, given back after its
  // End.
  monitor.AddRef();
  monitor.Start(1000, kThreads * kFilesPerThread);
  for (int f = 0; f < kFilesPerThread; ++f) {
    monitor.StartFile(
        KROSysTSUnicodeString(("t" + std::to_string(thread) + "f" + std::to_string(f)).c_str()),
        static_cast<std::uint64_t>(f));
    monitor.UpdateStatus(static_cast<std::uint32_t>(f));
    // True for f = 0, 10, 20, 30 and 40, so a thread pushes 5 errors and 8 threads push 40.
    if (f % 10 == 0)
      monitor.PushError(KROSysTSUnicodeString("file"), KROSysTSUnicodeString("error"));
    monitor.SetReturnCode(S_OK);
    monitor.EndFile();
  }
  // Each thread ends exactly once, after its last report, so the number of threads per monitor
  // must equal the count of Ends the monitor was built to expect.
  endResult = monitor.End();
  monitor.Release();
}

class ConcurrentMonitorTest : public testing::Test {
 protected:
  // Archives of the monitor numbered m, one entry each.
  std::vector<std::string> Archives(int m, int count) {
    std::vector<std::string> paths;
    for (int a = 0; a < count; ++a) {
      const std::string name = "m" + std::to_string(m) + "a" + std::to_string(a);
      const fs::path path = _temp.path() / (name + ".zip");
      WriteZip(path, {{name, "bytes of " + name}});
      paths.push_back(path.string());
    }
    return paths;
  }

  // Declared first, so the event source is enabled before a monitor emits anything and the capture
  // is torn down last.
  EventCapture _events;  // the events take part in the run too
  kro_test::TempDir _temp;
  kro_test::TempDir _out;
};

TEST_F(ConcurrentMonitorTest, TheLastOfTheThreadsEndsTheObserverOnce) {
  RecordingObserver observer;
  observer.endResult = kObserverEnd;
  // The monitor destroys the sink, so this raw pointer may be read only while the monitor
  // reference below is alive.
  auto* sink = new DirectorySink(_out.path(), Archives(0, 3));
  auto monitor = MakeMonitor(observer, sink, kThreads);

  // Each thread writes only its own slot. Starting from E_FAIL, a slot that was never filled would
  // match neither of the counts below.
  std::vector<HRESULT> ends(kThreads, E_FAIL);
  RunThreads(kThreads, [&](int t) { Download(*monitor, t, ends[t]); });

  EXPECT_EQ(1, observer.Count("End"));
  // Just one thread, the one whose End completes the count, gets the observer's result; the other
  // seven get S_OK.
  EXPECT_EQ(1, std::count(ends.begin(), ends.end(), kObserverEnd));
  EXPECT_EQ(kThreads - 1, std::count(ends.begin(), ends.end(), S_OK));
  EXPECT_EQ(1, sink->zOutStreamCalls);
  EXPECT_EQ(kThreads,
            observer.Count("Start(1000," + std::to_string(kThreads * kFilesPerThread) + ")"));
  EXPECT_EQ(kThreads * kFilesPerThread, observer.Count("EndFile"));
  EXPECT_EQ(kThreads * kFilesPerThread / 10, observer.Count("PushError(file|error)"));
  for (int a = 0; a < 3; ++a) {
    const std::string name = "m0a" + std::to_string(a);
    EXPECT_EQ("bytes of " + name, kro_test::ReadFile(_out.path() / name));
  }
  // Every report that sends an event sent exactly one.
  const std::size_t perThread = 1 + 2 * kFilesPerThread + kFilesPerThread / 10 + 1;
  // Per thread: 1 Start, 100 StartFile and EndFile, 5 PushError and 1 End make 107, so 856 for 8
  // threads. The 3 archives of one entry add an extraction line and a finished line each, giving
  // 862.
  EXPECT_EQ(kThreads * perThread + 3 * 2, _events.Lines().size());
}

TEST_F(ConcurrentMonitorTest, MonitorsSharingTheClassLockCountTheirOwnEnds) {
  constexpr int kMonitors = 4;
  // Sized once and never grown, since the monitors keep pointers to the elements. Declared before
  // the monitors, the observers also outlive them.
  std::vector<RecordingObserver> observers(kMonitors);
  std::vector<MonitorRef> monitors;
  for (int m = 0; m < kMonitors; ++m)
    monitors.push_back(
        MakeMonitor(observers[m], new DirectorySink(_out.path(), Archives(m, 2)), kThreads));

  std::vector<HRESULT> ends(kMonitors * kThreads, E_FAIL);
  // Thread t reports to monitor t % 4, so threads 1, 5, 9 and so on share monitor 1, and each
  // monitor gets exactly the 8 Ends it expects.
  RunThreads(kMonitors * kThreads, [&](int t) { Download(*monitors[t % kMonitors], t, ends[t]); });

  for (int m = 0; m < kMonitors; ++m) {
    EXPECT_EQ(1, observers[m].Count("End")) << "monitor " << m;
    for (int a = 0; a < 2; ++a) {
      const std::string name = "m" + std::to_string(m) + "a" + std::to_string(a);
      EXPECT_EQ("bytes of " + name, kro_test::ReadFile(_out.path() / name));
    }
  }
}

TEST_F(ConcurrentMonitorTest, TheLastOfConcurrentReleasesDestroysOnce) {
  RecordingObserver observer;
  std::atomic<bool> destroyed{false};
  auto* monitor =
      new KROZUBAsyncMTMonitorTS(&observer, new DirectorySink(_out.path(), {}, &destroyed), 1);
  // With the reference from construction the count is now 801. Each thread adds 100 and releases
  // 200, a net loss of 100, so the 8 threads bring it down to 1 and can never reach 0 on the way.
  for (int t = 0; t < kThreads * 100; ++t) monitor->AddRef();
  std::atomic<int> zeros{0};
  RunThreads(kThreads, [&](int) {
    for (int i = 0; i < 100; ++i) monitor->AddRef();
    for (int i = 0; i < 200; ++i)
      if (monitor->Release() == 0) ++zeros;
  });
  EXPECT_FALSE(destroyed);
  // Gives back the one reference left, so this call alone may return 0 and destroy the monitor
  // together with its sink.
  EXPECT_EQ(0u, monitor->Release());
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(0, zeros);
}

}  // namespace
