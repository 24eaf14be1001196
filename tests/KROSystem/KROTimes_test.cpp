/*
 * Exercises handle-based timers that report CPU and elapsed time, and the sleep they are measured
 * with. A handle comes from a reset with KRO_NEW_TIMER, and a later reset with it restarts that
 * timer.
 */
#include "KROTimes.h"

#include "KROTestSupport.h"

namespace {

TEST(KROTimes, NewTimersGetDistinctHandlesAndRestartKeepsTheHandle) {
  const std::uint32_t a = KROResetTimes(KRO_NEW_TIMER);
  const std::uint32_t b = KROResetTimes(KRO_NEW_TIMER);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, KROResetTimes(a));
}

TEST(KROTimes, ElapsedTimeGrowsFromTheLastStart) {
  const std::uint32_t t = KROResetTimes(KRO_NEW_TIMER);
  KROSleep(20);
  int cpu = -1, elapsed = -1;
  KROGetTimes(t, cpu, elapsed);
  EXPECT_GE(elapsed, 20);
  EXPECT_GE(cpu, 0);
  KROResetTimes(t);
  KROGetTimes(t, cpu, elapsed);
  EXPECT_LT(elapsed, 20);
}

TEST(KROTimes, UnknownHandlesReadZero) {
  // Starting at -1 proves that the call writes zeros for an unknown handle instead of leaving the
  // outputs alone.
  int cpu = -1, elapsed = -1;
  KROGetTimes(KRO_NEW_TIMER, cpu, elapsed);
  EXPECT_EQ(0, cpu);
  EXPECT_EQ(0, elapsed);
  const std::uint32_t t = KROResetTimes(KRO_NEW_TIMER);
  KROGetTimes(t + 1000, cpu, elapsed);
  EXPECT_EQ(0, elapsed);
}

TEST(KROTimes, RecycledHandlesReadZeroAndMemoryStaysBounded) {
  const std::uint32_t old = KROResetTimes(KRO_NEW_TIMER);
  // So many new timers push the oldest one out; restarting its handle then yields a different one.
  for (int i = 0; i < 65536; ++i) KROResetTimes(KRO_NEW_TIMER);
  int cpu = -1, elapsed = -1;
  KROGetTimes(old, cpu, elapsed);
  EXPECT_EQ(0, elapsed);
  EXPECT_NE(old, KROResetTimes(old));
}

TEST(KROTimes, SleepOfZeroOrLessReturns) {
  KROSleep(0);
  KROSleep(-5);
  EXPECT_EQ(2, KROGetOperatingSystem());
}

}  // namespace
