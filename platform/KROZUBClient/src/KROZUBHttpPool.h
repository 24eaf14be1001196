// KROZUBHttpPool: the handles (with their kept-alive connections) of one store server,
// shared by every connection to that store in the process, so that a check-in or a
// checkout reuses the connections the previous one left open.
//
// At most limit handles are in use at once: a request beyond that waits until one comes
// back. A thread that already holds a handle of the pool never waits (it gets one past
// the bound), so a thread holding a reader while it opens another cannot block itself,
// and since only threads holding nothing wait, waiting threads cannot block each other.
// A wait ends, failing, when no handle came back for the whole of its window: the
// transfers under way stalled or their callers left them open. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KROTypes.h"
#include "KROZUBHttpHandle.h"

class KROZUBHttpPool {
 public:
  // The pool of the store at actionUrl (never null; throws std::bad_alloc only).
  static std::shared_ptr<KROZUBHttpPool> For(const std::string& actionUrl);

  // A handle for one request into handle: an idle one, else a new one. S_OK;
  // KRO_E_ZUB_TIMEOUT when limit handles stayed in use and none came back within wait;
  // E_OUTOFMEMORY. Nothing is recorded: the caller words the failure.
  HRESULT Take(std::size_t limit, std::chrono::milliseconds wait,
               std::unique_ptr<KROZUBHttpHandle>& handle);
  // Gives back a handle from Take; kept for the next request when it is reusable and
  // fewer than limit handles are idle or in use, else closed.
  void Give(std::unique_ptr<KROZUBHttpHandle> handle, std::size_t limit, bool reusable);

 private:
  std::mutex _mutex;  // guards _idle and _inUse
  std::condition_variable _given;
  std::vector<std::unique_ptr<KROZUBHttpHandle>> _idle;
  // The handles in use and the threads that took them.
  std::vector<std::pair<const KROZUBHttpHandle*, std::thread::id>> _inUse;
};
