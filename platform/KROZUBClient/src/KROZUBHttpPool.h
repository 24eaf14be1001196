// KROZUBHttpPool: the idle handles (with their kept-alive connections) of one store
// server, shared by every connection to that store in the process, so that a check-in
// or a checkout reuses the connections the previous one left open. At most a bounded
// number stay idle; a request never waits for one (a new handle is made when none is
// idle), so a thread holding a reader while it opens another cannot block itself.
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KROZUBHttpHandle.h"

class KROZUBHttpPool {
 public:
  // The pool of the store at actionUrl (never null; throws std::bad_alloc only).
  static std::shared_ptr<KROZUBHttpPool> For(const std::string& actionUrl);

  // An idle handle, else a new one; null when none can be made (no memory).
  std::unique_ptr<KROZUBHttpHandle> Take();
  // Keeps handle for the next request when fewer than keep are idle, else closes it.
  void Give(std::unique_ptr<KROZUBHttpHandle> handle, std::size_t keep);

 private:
  std::mutex _mutex;  // guards _idle
  std::vector<std::unique_ptr<KROZUBHttpHandle>> _idle;
};
