// KROZUBS3Parallel: runs count independent tasks, up to width at once: the calling thread
// and up to width - 1 threads of their own take the next task until none is left, so
// every task runs exactly once even when no thread can be started. Stateless.
#pragma once

#include <cstddef>
#include <functional>

class KROZUBS3Parallel {
 public:
  // Runs task(0) .. task(count - 1) and returns when all are done. task must not throw
  // and must be safe to call from several threads at once (for different indexes).
  static void ForEach(std::size_t count, std::size_t width,
                      const std::function<void(std::size_t)>& task) noexcept;
};
