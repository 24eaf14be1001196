/*
 * Tracks one store's handles in two lists, idle and in use, under one mutex. Take moves a handle
 * into use and Give takes it out, so a handle never given back counts against limit for good.
 */
#include "KROZUBHttpPool.h"

#include <algorithm>
#include <map>

// Pools stay in the map until the process ends. The key is the exact text, so two spellings of a
// URL get two pools.
std::shared_ptr<KROZUBHttpPool> KROZUBHttpPool::For(const std::string& actionUrl) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<KROZUBHttpPool>> pools;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<KROZUBHttpPool>& pool = pools[actionUrl];
  if (!pool) pool = std::make_shared<KROZUBHttpPool>();
  return pool;
}

HRESULT KROZUBHttpPool::Take(std::size_t limit, std::chrono::milliseconds wait,
                             std::unique_ptr<KROZUBHttpHandle>& handle) {
  handle.reset();
  try {
    std::unique_lock<std::mutex> lock(_mutex);
    const std::thread::id self = std::this_thread::get_id();
    const auto holding = [&] {
      return std::any_of(_inUse.begin(), _inUse.end(),
                         [&](const auto& use) { return use.second == self; });
    };
    if (_idle.empty() && _inUse.size() >= limit && !holding()) {
      // Every Give starts the window again: the wait fails only when nothing came back.
      while (_idle.empty() && _inUse.size() >= limit) {
        if (_given.wait_for(lock, wait) == std::cv_status::timeout && _idle.empty() &&
            _inUse.size() >= limit) {
          return KRO_E_ZUB_TIMEOUT;
        }
      }
    }
    // Room is made before a handle leaves _idle, so the emplace_back below cannot throw and leave
    // it untracked.
    _inUse.reserve(_inUse.size() + 1);
    if (!_idle.empty()) {
      handle = std::move(_idle.back());
      _idle.pop_back();
    } else {
      lock.unlock();
      handle = KROZUBHttpHandle::Make();
      if (!handle) return E_OUTOFMEMORY;
      lock.lock();
      // Other threads may have used the reserved room while the lock was released.
      _inUse.reserve(_inUse.size() + 1);
    }
    _inUse.emplace_back(handle.get(), self);
    return S_OK;
  } catch (const std::bad_alloc&) {
    handle.reset();
    return E_OUTOFMEMORY;
  }
}

void KROZUBHttpPool::Give(std::unique_ptr<KROZUBHttpHandle> handle, std::size_t limit,
                          bool reusable) {
  if (!handle) return;
  std::unique_ptr<KROZUBHttpHandle> closed;  // closed outside the lock
  {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto use = std::find_if(_inUse.begin(), _inUse.end(),
                                  [&](const auto& entry) { return entry.first == handle.get(); });
    if (use != _inUse.end()) _inUse.erase(use);
    closed = std::move(handle);
    // The returned handle is no longer counted: with limit 8 and 7 others in use it is kept, with
    // 8 it is closed.
    if (reusable && _idle.size() + _inUse.size() < limit) {
      try {
        _idle.push_back(std::move(closed));
      } catch (const std::bad_alloc&) {
        // Not kept: closed below.
      }
    }
  }
  // Needed even when the handle was closed, since a waiter may now make a new one.
  _given.notify_all();
}
