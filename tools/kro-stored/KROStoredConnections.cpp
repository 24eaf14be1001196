/*
 * Keeps the open connections in one table under one mutex, through which a stop finds the idle
 * ones and waits for the rest. Add and SetBusy test _stopping under that same lock, so no
 * connection or request can begin once BeginStop has run.
 */
#include "KROStoredConnections.h"

#include <vector>

std::uint64_t KROStoredConnections::Add(std::function<void()> cut) {
  std::lock_guard<std::mutex> hold(_lock);
  // Ids start at 1, which leaves 0 to mean refused. With a limit of 2, a third Add gets 0 until a
  // Remove.
  if (_stopping || _entries.size() >= _limit) return 0;
  const std::uint64_t id = _next++;
  _entries.emplace(id, Entry{std::move(cut), false});
  return id;
}

void KROStoredConnections::Remove(std::uint64_t id) {
  std::lock_guard<std::mutex> hold(_lock);
  _entries.erase(id);
  _changed.notify_all();
}

bool KROStoredConnections::SetBusy(std::uint64_t id, bool busy) {
  std::lock_guard<std::mutex> hold(_lock);
  const auto found = _entries.find(id);
  if (found == _entries.end() || (busy && _stopping)) return false;
  found->second.busy = busy;
  return true;
}

bool KROStoredConnections::Stopping() const {
  std::lock_guard<std::mutex> hold(_lock);
  return _stopping;
}

void KROStoredConnections::BeginStop() {
  std::lock_guard<std::mutex> hold(_lock);
  _stopping = true;
  for (auto& [id, entry] : _entries) {
    // Runs with _lock held, so cut must not call back into this class.
    if (!entry.busy) entry.cut();
  }
}

bool KROStoredConnections::WaitGone(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(_lock);
  return _changed.wait_until(hold, deadline, [&] { return _entries.empty(); });
}

void KROStoredConnections::CutAll() {
  std::lock_guard<std::mutex> hold(_lock);
  for (auto& [id, entry] : _entries) entry.cut();
}
