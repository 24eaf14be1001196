// Timers and sleeping of the system framework.
#pragma once

#include <cstdint>
#include <string>

#include "KROSystem_export.h"

// A timer is an unsigned handle. KROResetTimes(0xFFFFFFFF) starts a new timer and returns
// its handle; KROResetTimes(handle) restarts that timer and returns the handle.
// KROGetTimes(handle, cpu, elapsed) gives the process CPU time and the wall-clock time,
// in milliseconds, since the timer was last started; 0 and 0 for a handle that was never
// returned or was recycled. Handles are recycled after 65536 newer timers were started,
// so memory stays bounded however many requests a process serves. Thread-safe.
constexpr std::uint32_t KRO_NEW_TIMER = 0xFFFFFFFFu;
KROSYSTEM_EXPORT std::uint32_t KROResetTimes(std::uint32_t handle);
KROSYSTEM_EXPORT void KROGetTimes(std::uint32_t handle, int& cpuMs, int& elapsedMs);

// The current time as ISO-8601 UTC with milliseconds, e.g. "2026-12-22T18:04:00.123Z".
KROSYSTEM_EXPORT std::string KROUtcTimestamp();

// Pauses the calling thread; returns at once for 0 or a negative value.
KROSYSTEM_EXPORT void KROSleep(int milliseconds);

// 1 for a Windows host, 2 for a Unix one; this implementation answers 2.
KROSYSTEM_EXPORT int KROGetOperatingSystem();
