/*
 * Runs task once for each index below count, with the calling thread as worker 0 beside its
 * helpers, and returns when all are done.
 */
#include "KROParallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void KROParallel::ForEach(std::size_t count, std::size_t width,
                          const std::function<void(std::size_t, std::size_t)>& task) noexcept {
  std::atomic<std::size_t> next{0};
  const auto work = [&](std::size_t worker) {
    for (std::size_t index = next++; index < count; index = next++) task(index, worker);
  };
  std::vector<std::thread> helpers;
  // Width 8 and count 3 give 2 helpers; the test for 0 keeps the subtraction from wrapping.
  const std::size_t wanted = std::min(width, count) > 0 ? std::min(width, count) - 1 : 0;
  try {
    helpers.reserve(wanted);
    while (helpers.size() < wanted) helpers.emplace_back(work, helpers.size() + 1);
  } catch (...) {
    // Fewer helpers: the tasks still all run, on the threads there are.
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
}
