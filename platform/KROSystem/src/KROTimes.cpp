/*
 * Measures processor and elapsed time with numbered timers, and offers a UTC timestamp and a
 * sleep. Timers share one table under a mutex, and a handle's remainder by the table size picks
 * its slot. KROResetTimes starts a timer and KROGetTimes reads it, giving zeros once another
 * handle has taken the slot.
 */
#include "KROTimes.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint32_t kSlots = 65536;

struct Timer {
  std::uint32_t handle = KRO_NEW_TIMER;  // the handle now owning the slot
  double wallMs = 0;
  double cpuMs = 0;
};

struct Timers {
  std::mutex mutex;
  std::vector<Timer> slots = std::vector<Timer>(kSlots);
  std::uint32_t next = 0;
};

Timers& TheTimers() {
  static Timers timers;
  return timers;
}

double NowMs(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

int Millis(double ms) {
  // Clamped first, because casting a double outside the range of int is undefined.
  return ms <= 0 ? 0 : ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

}  // namespace

std::uint32_t KROResetTimes(std::uint32_t handle) {
  const double wall = NowMs(CLOCK_MONOTONIC);
  const double cpu = NowMs(CLOCK_PROCESS_CPUTIME_ID);
  Timers& timers = TheTimers();
  std::lock_guard<std::mutex> guard(timers.mutex);
  // A handle is kept while it still owns its slot. Handle 65541 falls on slot 5 and displaces
  // handle 5, whose next reset gets a new number.
  if (handle == KRO_NEW_TIMER || timers.slots[handle % kSlots].handle != handle) {
    handle = timers.next++;
    // This value marks unused slots and asks for a new timer, so it is not given out.
    if (timers.next == KRO_NEW_TIMER) timers.next = 0;
  }
  timers.slots[handle % kSlots] = Timer{handle, wall, cpu};
  return handle;
}

void KROGetTimes(std::uint32_t handle, int& cpuMs, int& elapsedMs) {
  cpuMs = 0;
  elapsedMs = 0;
  Timers& timers = TheTimers();
  Timer t;
  {
    std::lock_guard<std::mutex> guard(timers.mutex);
    t = timers.slots[handle % kSlots];
  }
  if (t.handle != handle || handle == KRO_NEW_TIMER) return;
  cpuMs = Millis(NowMs(CLOCK_PROCESS_CPUTIME_ID) - t.cpuMs);
  elapsedMs = Millis(NowMs(CLOCK_MONOTONIC) - t.wallMs);
}

std::string KROUtcTimestamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char buffer[40];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  // Nanoseconds to milliseconds, zero-padded: 7 ms gives ".007Z".
  std::snprintf(buffer + n, sizeof buffer - n, ".%03ldZ", now.tv_nsec / 1000000L);
  return buffer;
}

void KROSleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // After a signal, rest holds the time still to sleep.
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

int KROGetOperatingSystem() { return 2; }
