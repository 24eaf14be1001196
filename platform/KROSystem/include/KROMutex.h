// Mutex of the system framework: a process-local, non-recursive lock.
#pragma once

#include <mutex>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROMutex {
 public:
  void Lock() { _m.lock(); }
  void Unlock() { _m.unlock(); }
  // For std::lock_guard and friends.
  void lock() { _m.lock(); }
  void unlock() { _m.unlock(); }

 private:
  std::mutex _m;
};
