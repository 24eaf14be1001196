// The server's worker pool: every job of a run once, the coroutine resumed on its own
// thread, and nothing run after a stop.
#include "KROStoredWorkers.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

namespace {

namespace net = boost::asio;

// Runs ForEach on an io_context of this thread; the result, and the thread the coroutine
// went on after it.
HRESULT RunOnThisThread(KROStoredWorkers& workers, std::size_t count,
                        std::function<void(std::size_t)> job, std::thread::id& resumedOn) {
  net::io_context io(1);
  HRESULT result = E_FAIL;
  net::co_spawn(
      io,
      [&]() -> net::awaitable<void> {
        result = co_await workers.ForEach(count, std::move(job));
        resumedOn = std::this_thread::get_id();
      },
      net::detached);
  io.run();
  return result;
}

TEST(KROStoredWorkers, EveryJobRunsOnceAndTheCoroutineGoesOnOnItsOwnThread) {
  KROStoredWorkers workers(3);
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{500}}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    std::thread::id resumedOn;
    EXPECT_HR(S_OK, RunOnThisThread(
                        workers, count, [&](std::size_t index) { ++runs[index]; }, resumedOn));
    EXPECT_EQ(std::this_thread::get_id(), resumedOn);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(1, runs[i].load()) << "job " << i;
  }
}

TEST(KROStoredWorkers, AfterAStopNothingRuns) {
  KROStoredWorkers workers(2);
  workers.Stop();
  std::atomic<int> runs{0};
  std::thread::id resumedOn;
  EXPECT_HR(KRO_E_ZUB_RETRYABLE, RunOnThisThread(
                                     workers, 10, [&](std::size_t) { ++runs; }, resumedOn));
  EXPECT_EQ(0, runs.load());
}

}  // namespace
