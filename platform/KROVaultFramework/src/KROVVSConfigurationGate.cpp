#include "KROVVSConfigurationGate.h"

void KROVVSConfigurationGate::RunOnce(void (*step)()) {
  if (_done.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  // Holding the mutex, only this thread can be running the step: a nested call.
  if (_done.load(std::memory_order_relaxed) || _running) return;
  _running = true;
  step();
  _running = false;
  _done.store(true, std::memory_order_release);
}

void KROVVSConfigurationGate::Reset() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _done.store(false, std::memory_order_release);
}
