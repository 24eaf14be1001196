#include "KROZUBHttpPool.h"

#include <map>

std::shared_ptr<KROZUBHttpPool> KROZUBHttpPool::For(const std::string& actionUrl) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<KROZUBHttpPool>> pools;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<KROZUBHttpPool>& pool = pools[actionUrl];
  if (!pool) pool = std::make_shared<KROZUBHttpPool>();
  return pool;
}

std::unique_ptr<KROZUBHttpHandle> KROZUBHttpPool::Take() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_idle.empty()) {
      std::unique_ptr<KROZUBHttpHandle> handle = std::move(_idle.back());
      _idle.pop_back();
      return handle;
    }
  }
  return KROZUBHttpHandle::Make();
}

void KROZUBHttpPool::Give(std::unique_ptr<KROZUBHttpHandle> handle, std::size_t keep) {
  if (!handle) return;
  std::unique_ptr<KROZUBHttpHandle> closed;
  std::lock_guard<std::mutex> lock(_mutex);
  if (_idle.size() < keep) {
    try {
      _idle.push_back(std::move(handle));
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  closed = std::move(handle);
}
