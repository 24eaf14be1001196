#include "KROParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every task runs once, whatever the width (none, fewer tasks than threads, more), and a
// worker index is below the width and never runs two tasks at once, so per-worker state
// needs no lock.
TEST(Parallel, RunsEveryTaskOnceOnWorkersBelowTheWidth) {
  for (const std::size_t width :
       {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      std::vector<std::atomic<int>> busy(std::max<std::size_t>(width, 1));
      std::atomic<bool> overlapped{false}, outside{false};
      KROParallel::ForEach(count, width, [&](std::size_t index, std::size_t worker) {
        if (worker >= busy.size()) {
          outside = true;
          return;
        }
        if (busy[worker]++ != 0) overlapped = true;
        ++runs[index];
        --busy[worker];
      });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(1, runs[i]) << width << " " << count;
      EXPECT_FALSE(outside) << width << " " << count;
      EXPECT_FALSE(overlapped) << width << " " << count;
    }
  }
}

}  // namespace
