// KROTempRegistry: the temporaries this process made and has not yet renamed into
// place or deleted, so that a process being interrupted (SIGINT, SIGTERM) can remove
// them before it ends.
//
// Register a path before creating it and forget it after renaming or deleting it: an
// interruption in between then removes what is there, and a path that does not exist
// (not made yet, or renamed already) is simply passed over. A registered folder goes
// with everything in it. Process-wide and thread-safe; the registry outlives static
// destruction, so a late interruption still finds it. Never throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROTempRegistry {
 public:
  // Registers path (a native path). Best effort: when memory runs out the temporary
  // is not registered (it is still swept once its owner is gone, see KROTempSweep).
  static void Add(const std::string& path);
  // Registers path and makes it a new folder (mkdir with mode, never an existing entry).
  // False, with errno set and path not registered, when it cannot be made.
  static bool CreateFolder(const std::string& path, mode_t mode);
  // Forgets path; a path that is not registered is ignored.
  static void Remove(const std::string& path);
  // Removes every registered path that exists (files, links and folders with their
  // content; links never followed) and forgets them all; the number removed. For an
  // interruption handler that then ends the process.
  static std::size_t RemoveAll();
};
