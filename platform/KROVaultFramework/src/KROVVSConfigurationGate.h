// KROVVSConfigurationGate: runs a configuration step once, until reset.
//
// The first RunOnce runs the step; concurrent callers wait until it has finished, later
// ones return at once. A RunOnce from inside the step (the same thread) returns at once
// instead of deadlocking. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>

class KROVVSConfigurationGate {
 public:
  // step must not throw.
  void RunOnce(void (*step)());
  // The next RunOnce runs the step again; waits for a running step to finish.
  void Reset();

 private:
  std::recursive_mutex _mutex;
  std::atomic<bool> _done{false};
  bool _running = false;  // guarded by _mutex
};
