/*
 * Clears a folder of temporaries left by processes that no longer run. Sweep reads the owner out
 * of each entry's name and removes the entry if that owner is gone; SweepOnce does so at most once
 * per process for the same folder, prefix and suffix.
 */
#include "KROTempSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <set>
#include <tuple>
#include <vector>

#include "KROFileDescriptor.h"
#include "KROTempName.h"
#include "KROTreeRemoval.h"

std::size_t KROTempSweep::Sweep(const std::string& folder, std::string_view prefix,
                                std::string_view suffix) {
  const KROFileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.IsOpen()) return 0;
  const int fd = opened.Get();
  std::size_t removed = 0;
  try {
    // Names first, removals after: the folder is not changed while it is read.
    std::vector<std::string> gone;
    // closedir also closes the descriptor behind the stream, so a duplicate is handed over and fd
    // stays open for the removals.
    if (DIR* entries = ::fdopendir(::dup(fd))) {
      while (const dirent* entry = ::readdir(entries)) {
        KROProcessIdentity owner;
        // Names of another form, "." and ".." included, yield no owner and are left alone.
        if (KROTempName::Owner(entry->d_name, prefix, owner, suffix) && owner.IsGone())
          gone.emplace_back(entry->d_name);
      }
      ::closedir(entries);
    }
    for (const std::string& name : gone)
      if (KROTreeRemoval::RemoveAt(fd, name.c_str())) ++removed;
  } catch (const std::bad_alloc&) {
    // What was not swept now waits for the next sweep.
  }
  return removed;
}

std::size_t KROTempSweep::SweepOnce(const std::string& folder, std::string_view prefix,
                                    std::string_view suffix) {
  static std::mutex lock;
  static std::set<std::tuple<std::string, std::string, std::string>> swept;
  try {
    std::lock_guard<std::mutex> guard(lock);
    // Recorded before sweeping, so a second caller gets 0 at once, even while the first is still
    // at work.
    if (!swept.emplace(folder, std::string(prefix), std::string(suffix)).second) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return Sweep(folder, prefix, suffix);
}
