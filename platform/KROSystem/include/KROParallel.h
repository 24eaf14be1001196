// KROParallel: runs count independent tasks, up to width at once: the calling thread and
// up to width - 1 threads of their own take the next task until none is left, so every
// task runs exactly once even when no thread can be started. Stateless.
#pragma once

#include <cstddef>
#include <functional>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROParallel {
 public:
  // Runs task(0, worker) .. task(count - 1, worker) and returns when all are done. worker
  // (below width; 0 when width is 0) tells which thread runs the task, for state of its own per
  // thread; one worker runs one task at a time. task must not throw and must be safe to call from
  // several threads at once (for different indexes and workers).
  static void ForEach(
      std::size_t count, std::size_t width,
      const std::function<void(std::size_t index, std::size_t worker)>& task) noexcept;
};
