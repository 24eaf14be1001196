// KROTreeRemoval: removes a file, a link or a folder with everything in it, without
// ever following a link and without ever leaving the folder: every step is relative to
// an open folder (openat with O_NOFOLLOW, unlinkat), so a link planted or swapped in
// meanwhile is removed itself, never what it points to. A folder on another file system
// (a mount point) and anything nested deeper than a fixed limit are left in place.
// Best effort; thread-safe.
#pragma once

#include <string>

class KROTreeRemoval {
 public:
  // Removes the entry name of the open folder folderFd. True when it is gone (also when
  // it was not there).
  static bool RemoveAt(int folderFd, const char* name);
  // The same for a path: its last component in its parent folder.
  static bool Remove(const std::string& path);
};
