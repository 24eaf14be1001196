// KROStoredConnections: the server's open connections, bounded, and which of them are
// working on a request, so that a stop can close the idle ones at once, let the busy
// ones finish within the grace time and cut the rest.
//
// A connection registers with the function that cuts it (it must be callable from any
// thread and return at once). Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

class KROStoredConnections {
 public:
  explicit KROStoredConnections(std::size_t limit) : _limit(limit) {}

  // A new connection's id; 0 when the limit is reached or the server stops (the caller
  // refuses the connection).
  std::uint64_t Add(std::function<void()> cut);
  void Remove(std::uint64_t id);
  // Marks the connection working on a request (true) or waiting for one (false). False
  // when it would begin a request while the server stops: it answers 503 and closes.
  bool SetBusy(std::uint64_t id, bool busy);
  bool Stopping() const;

  // Takes no more connections or requests and cuts the idle connections.
  void BeginStop();
  // Waits until every connection is gone or deadline passes; true when all are gone.
  bool WaitGone(std::chrono::steady_clock::time_point deadline);
  // Cuts every connection left.
  void CutAll();

 private:
  struct Entry {
    std::function<void()> cut;
    bool busy = false;
  };
  const std::size_t _limit;
  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::map<std::uint64_t, Entry> _entries;
  std::uint64_t _next = 1;
  bool _stopping = false;
};
