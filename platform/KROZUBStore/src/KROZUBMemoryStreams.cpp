#include "KROZUBMemoryStreams.h"

#include <utility>

void KROZUBMemoryStreams::Add(Pending& pending, const std::string& name, Stream stream) {
  pending.insert_or_assign(name, std::move(stream));
}

KROZUBMemoryStreams::Stream KROZUBMemoryStreams::Find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  const auto found = _streams.find(name);
  return found == _streams.end() ? nullptr : found->second;
}

bool KROZUBMemoryStreams::Erase(std::string_view name) noexcept {
  Stream removed;  // released after the lock
  std::lock_guard<std::mutex> lock(_mutex);
  const auto found = _streams.find(name);
  if (found == _streams.end()) return false;
  removed = std::move(found->second);
  _streams.erase(found);
  return true;
}

void KROZUBMemoryStreams::Publish(Pending& pending) noexcept {
  Table replaced;  // the streams taken out, released after the lock
  std::lock_guard<std::mutex> lock(_mutex);
  while (!pending.empty()) {
    // Moving nodes between maps allocates nothing, so nothing here can fail.
    auto node = pending.extract(pending.begin());
    if (auto old = _streams.find(node.key()); old != _streams.end())
      replaced.insert(_streams.extract(old));
    _streams.insert(std::move(node));
  }
}
