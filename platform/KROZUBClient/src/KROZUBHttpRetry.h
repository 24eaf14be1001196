// KROZUBHttpRetry: the tries of one request: at most 1 + options.retries, each repeat
// after an exponential backoff (retryBaseMilliseconds doubled per retry, at most
// retryMaxMilliseconds) with jitter (a random share of the delay, so clients that failed
// together do not come back together). Each repeat is traced on the "ZUBHttp" channel
// with the store, the request as it may be shown and the reason (never a secret).
// Not thread-safe: one per request.
#pragma once

#include <cstdint>
#include <string>

#include "KROZUBHttpOptions.h"

class KROZUBHttpRetry {
 public:
  KROZUBHttpRetry(const KROZUBHttpOptions& options, std::string actionUrl);

  // Whether another try is allowed; when it is, waits the backoff first and traces
  // "<what>: <reason>; try n of m".
  bool Again(const std::string& what, const std::string& reason);
  // The delay before retry number retry (from 1), without jitter.
  static std::uint64_t BackoffMilliseconds(const KROZUBHttpOptions& options, unsigned retry);

 private:
  const KROZUBHttpOptions& _options;
  const std::string _actionUrl;
  unsigned _done = 0;  // retries so far
};
