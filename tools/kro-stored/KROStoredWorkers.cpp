#include "KROStoredWorkers.h"

#include <algorithm>
#include <memory>
#include <utility>

using namespace kro_stored;

namespace {
// One ForEach, shared by its runners: each takes the next job until none is left; the
// last runner to end tells the coroutine, on the coroutine's own executor, by ending the
// wait of its timer.
struct Run {
  Run(const net::any_io_executor& executor, std::function<void(std::size_t)>&& work,
      std::size_t jobs, std::size_t runners)
      : wake(executor, net::steady_timer::time_point::max()),
        job(std::move(work)),
        count(jobs),
        running(runners) {}

  net::steady_timer wake;
  std::function<void(std::size_t)> job;
  const std::size_t count;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> running;
  std::atomic<bool> passedOver{false};
  bool done = false;  // touched on the coroutine's executor only
};
}  // namespace

KROStoredWorkers::KROStoredWorkers(unsigned threads)
    : _threads(threads == 0 ? 1 : threads), _pool(_threads) {}

KROStoredWorkers::~KROStoredWorkers() { Stop(); }

void KROStoredWorkers::Stop() {
  _stopped = true;
  // The runners still queued pass over their jobs, so that every run hears its end.
  _pool.join();
}

boost::asio::awaitable<HRESULT> KROStoredWorkers::ForEach(std::size_t count,
                                                          std::function<void(std::size_t)> job) {
  if (_stopped) co_return KRO_E_ZUB_RETRYABLE;
  if (count == 0) co_return S_OK;
  const net::any_io_executor executor = co_await net::this_coro::executor;
  const std::size_t runners = std::min<std::size_t>(count, _threads);
  const auto run = std::make_shared<Run>(executor, std::move(job), count, runners);
  const auto runner = [run, this] {
    for (std::size_t index; (index = run->next.fetch_add(1)) < run->count;) {
      if (_stopped.load(std::memory_order_acquire)) {
        run->passedOver = true;
        break;
      }
      run->job(index);
    }
    if (run->running.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    net::post(run->wake.get_executor(), [run] {
      run->done = true;
      run->wake.cancel();
    });
  };
  std::size_t posted = 0;
  try {
    for (; posted < runners; ++posted) net::post(_pool, runner);
  } catch (...) {
    // No memory for another runner: the ones queued do every job; with none, nothing runs.
    if (posted == 0) throw;
    run->running.fetch_sub(runners - posted);
  }
  while (!run->done) {
    boost::system::error_code ignored;
    co_await run->wake.async_wait(net::redirect_error(net::use_awaitable, ignored));
  }
  co_return run->passedOver ? KRO_E_ZUB_RETRYABLE : S_OK;
}
