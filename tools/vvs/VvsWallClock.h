// VvsWallClock: the time the vault index records (stored_at_ns, started_at_ns).
// Stateless; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

class VvsWallClock {
 public:
  // Now, in nanoseconds since 1970 UTC.
  static std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};
