// KROStoredWorkerJob: one job on the workers that a request's coroutine starts now and
// awaits later, so that its io thread goes on meanwhile: with the coroutine's other
// awaits (sending the chunk before while the next one is read) and with the other
// connections of that thread.
//
// The job runs on a worker thread (KROStoredWorkers::ForEach); its end is told on the
// coroutine's own executor. Whatever the job touches must live until Wait returned (or
// WaitFor said it is done): a coroutine that starts a job always awaits it, also when its
// connection failed meanwhile, so no job outlives what it reads or fills.
//
// Not thread-safe: made, awaited and destroyed by one coroutine on its io thread.
#pragma once

#include <functional>
#include <memory>

#include "KROStoredAsio.h"
#include "KROStoredWorkers.h"
#include "KROTypes.h"

class KROStoredWorkerJob {
 public:
  // Starts job (which must not throw) on workers for the coroutine on executor. Throws
  // std::bad_alloc (nothing started).
  KROStoredWorkerJob(KROStoredWorkers& workers, const boost::asio::any_io_executor& executor,
                     std::function<void()> job);
  KROStoredWorkerJob(const KROStoredWorkerJob&) = delete;
  KROStoredWorkerJob& operator=(const KROStoredWorkerJob&) = delete;

  // Waits for the job's end: S_OK once it ran; KRO_E_ZUB_RETRYABLE when the pool stopped
  // before it began (it never runs); E_OUTOFMEMORY when it could not be queued.
  boost::asio::awaitable<HRESULT> Wait();
  // Waits for the job's end or for longest, whichever comes first; true when it ended.
  boost::asio::awaitable<bool> WaitFor(boost::asio::steady_timer::duration longest);
  // What Wait gives, once the job ended (a wait returned).
  HRESULT Ran() const { return _state->ran; }

 private:
  // Shared with the coroutine that awaits the workers; both run on the executor.
  struct State {
    explicit State(const boost::asio::any_io_executor& executor) : wake(executor) {}
    boost::asio::steady_timer wake;
    bool done = false;
    HRESULT ran = S_OK;
  };

  const std::shared_ptr<State> _state;
};
