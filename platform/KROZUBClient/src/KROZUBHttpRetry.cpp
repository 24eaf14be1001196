/*
 * Limits how often an operation is repeated and sleeps between tries on the calling thread. The
 * count in _done only rises, so progress between failures does not restore used tries.
 */
#include "KROZUBHttpRetry.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "KROTrace.h"

namespace {
const KROTrace kTrace("ZUBHttp");
}

KROZUBHttpRetry::KROZUBHttpRetry(const KROZUBHttpOptions& options, std::string actionUrl)
    : _options(options), _actionUrl(std::move(actionUrl)) {}

std::uint64_t KROZUBHttpRetry::BackoffMilliseconds(const KROZUBHttpOptions& options,
                                                   unsigned retry) {
  std::uint64_t delay = options.retryBaseMilliseconds;
  // With base 200 and maximum 5000 the delays run 200, 400, 800, 1600, 3200, 5000. Doubling stops
  // at the maximum.
  for (unsigned i = 1; i < retry && delay < options.retryMaxMilliseconds; ++i) delay *= 2;
  return std::min(delay, options.retryMaxMilliseconds);
}

bool KROZUBHttpRetry::Again(const std::string& what, const std::string& reason) {
  if (_done >= _options.retries) return false;
  ++_done;
  const std::uint64_t delay = BackoffMilliseconds(_options, _done);
  // One generator per thread needs no lock. A delay of 200 gives a wait of 100 to 200 ms.
  thread_local std::minstd_rand random(std::random_device{}());
  // Half the delay fixed, half drawn, so a retry never comes sooner than half the backoff.
  const std::uint64_t wait =
      delay / 2 + std::uniform_int_distribution<std::uint64_t>(0, delay / 2)(random);
  // Counts the first attempt too: with 4 retries, the first repeat is try 2 of 5.
  kTrace.TraPrint("store %s: %s: %s; try %u of %u in %I64u ms\n", _actionUrl.c_str(), what.c_str(),
                  reason.c_str(), _done + 1, _options.retries + 1, wait);
  std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  return true;
}
