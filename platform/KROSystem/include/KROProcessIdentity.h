// KROProcessIdentity: the process that made a temporary, told apart from every other
// process that may share the folder.
//
// A pid alone does not name a process: the system gives it to a new process once the
// old one is gone. So an identity is the pid, the process's start time (clock ticks
// after boot, field 22 of /proc/<pid>/stat) and a realm, the scope in which pids mean
// one process: a hash of the host name and the pid namespace. A folder shared by two
// machines or two containers then never has one's live temporaries judged by the other.
#pragma once

#include <cstdint>

#include "KROSystem_export.h"

struct KROSYSTEM_EXPORT KROProcessIdentity {
  std::uint32_t realm = 0;
  std::uint64_t pid = 0;
  std::uint64_t startTime = 0;  // 0: unknown (no /proc)

  // This process, computed again after a fork. Thread-safe; never fails.
  static KROProcessIdentity Self();

  // True only when the owner is known to have ended: it is of this realm and its pid
  // is not running, or is running with another start time. A process of another realm,
  // or one whose start time cannot be read, counts as running. Thread-safe.
  bool IsGone() const;

  friend bool operator==(const KROProcessIdentity&, const KROProcessIdentity&) = default;
};
