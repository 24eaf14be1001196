/*
 * Runs one job through ForEach in a coroutine of its own, which starts in the constructor. Its
 * completion handler stores the outcome, sets done and cancels the timer that Wait and WaitFor
 * sleep on. The shared state is held by that coroutine too, so it outlasts this object if need be.
 */
#include "KROStoredWorkerJob.h"

#include <exception>
#include <utility>

using namespace kro_stored;

KROStoredWorkerJob::KROStoredWorkerJob(KROStoredWorkers& workers,
                                       const net::any_io_executor& executor,
                                       std::function<void()> job)
    : _state(std::make_shared<State>(executor)) {
  net::co_spawn(
      executor,
      [&workers, state = _state, job = std::move(job)]() -> net::awaitable<void> {
        // Named, not a temporary of the co_await: g++ 12 may destroy such a temporary twice.
        std::function<void(std::size_t)> each = [&job](std::size_t) { job(); };
        state->ran = co_await workers.ForEach(1, std::move(each));
      },
      [state = _state](std::exception_ptr failed) {
        // Not one runner could be queued: the job never began.
        if (failed) state->ran = E_OUTOFMEMORY;
        state->done = true;
        state->wake.cancel();
      });
}

net::awaitable<HRESULT> KROStoredWorkerJob::Wait() {
  // Cancelling wakes only a wait already pending, so done is what tells of a job that ended
  // earlier.
  while (!_state->done) {
    // Replaces a shorter expiry that WaitFor may have left.
    _state->wake.expires_at(net::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await _state->wake.async_wait(net::redirect_error(net::use_awaitable, ignored));
  }
  co_return _state->ran;
}

net::awaitable<bool> KROStoredWorkerJob::WaitFor(net::steady_timer::duration longest) {
  if (!_state->done) {
    _state->wake.expires_after(longest);
    boost::system::error_code ignored;
    co_await _state->wake.async_wait(net::redirect_error(net::use_awaitable, ignored));
  }
  // Read from done, not from the wait's error code, so it holds however the wait ended.
  co_return _state->done;
}
