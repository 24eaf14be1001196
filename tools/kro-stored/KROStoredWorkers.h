// KROStoredWorkers: a small pool of threads for work too long to run on an io thread
// (the stat of a long list of names), so that the io thread serves its other
// connections meanwhile.
//
// ForEach runs job(0), ..., job(count - 1) on the pool, as many at once as it has
// threads (each of them takes the next job when done, so that runs of several requests
// share the pool), and resumes the awaiting coroutine on that coroutine's own executor once all
// of them ran. Stop makes the jobs not yet begun be passed over and waits for the
// running ones, so that no job runs after it (it is called before the io threads and
// the stores go). Thread-safe: coroutines of every io thread share one pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "KROStoredAsio.h"
#include "KROTypes.h"

class KROStoredWorkers {
 public:
  // threads: at least 1 (0 is taken as 1).
  explicit KROStoredWorkers(unsigned threads);
  // Stops the pool.
  ~KROStoredWorkers();
  KROStoredWorkers(const KROStoredWorkers&) = delete;
  KROStoredWorkers& operator=(const KROStoredWorkers&) = delete;

  // S_OK once every job ran; KRO_E_ZUB_RETRYABLE (try later) when the pool stopped before
  // some of them ran (or had stopped already). job must not throw and must be callable
  // from several threads at once. std::bad_alloc when not one runner could be queued (nothing ran).
  boost::asio::awaitable<HRESULT> ForEach(std::size_t count, std::function<void(std::size_t)> job);
  // Idempotent; the pool takes no job afterwards.
  void Stop();

 private:
  const unsigned _threads;
  boost::asio::thread_pool _pool;
  std::atomic<bool> _stopped{false};
};
