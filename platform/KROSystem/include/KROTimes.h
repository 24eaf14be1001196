// Timers and sleeping of the system framework.
#pragma once

#include <cstdint>

// Timers are numbered 0..31. KROResetTimes(mask) starts every timer whose bit is set;
// KROGetTimes(n, elapsed, cpu) gives the wall-clock and process CPU time, in
// milliseconds, since timer n was last started (0 for a timer never started).
void KROResetTimes(std::uint32_t mask);
void KROGetTimes(int timer, double& elapsedMs, double& cpuMs);

void KROSleep(int milliseconds);

// 1 for a Windows host, 2 for a Unix one; this implementation answers 2.
int KROGetOperatingSystem();
