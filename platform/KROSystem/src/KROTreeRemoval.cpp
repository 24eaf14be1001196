/*
 * Deletes a directory entry and, for a folder, its contents first, working through open
 * descriptors. Remove splits a path into parent folder and last component, RemoveAt notes the
 * parent's device, and RemoveEntry recurses with that device and a depth count. Results of nested
 * removals are not collected: a child left behind shows when removing its non-empty folder fails.
 */
#include "KROTreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KROFileDescriptor.h"

namespace {

// Deeper trees than any temporary of ours are someone else's doing; they stay.
constexpr int kMaxDepth = 64;

bool RemoveEntry(int folderFd, const char* name, dev_t device, int depth) {
  struct stat status {};
  // The status is that of a link itself, so a link to a folder takes the unlink branch below.
  if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(status.st_mode)) return ::unlinkat(folderFd, name, 0) == 0 || errno == ENOENT;
  // The named entry has depth 0, so folders at depths 0 to 63 are emptied and one at depth 64 is
  // refused, which keeps its ancestors in place too.
  if (status.st_dev != device || depth >= kMaxDepth) return false;
  KROFileDescriptor fd(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) return errno == ENOENT;
  struct stat opened {};
  // The folder opened must be the one looked at, not one swapped in since.
  if (::fstat(fd.Get(), &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino)
    return false;
  DIR* folder = ::fdopendir(fd.Get());
  // On failure the descriptor still belongs to fd, so Release must come after this check.
  if (folder == nullptr) return false;
  fd.Release();  // the folder stream owns it now
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    RemoveEntry(::dirfd(folder), entry->d_name, device, depth + 1);
  }
  ::closedir(folder);
  return ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

bool KROTreeRemoval::RemoveAt(int folderFd, const char* name) {
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) return false;
  return RemoveEntry(folderFd, name, folder.st_dev, 0);
}

bool KROTreeRemoval::Remove(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a/b" splits into "a" and "b", "/x" into "/" and "x", and a bare "x" gets "." as its parent.
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A trailing slash, as in "a/b/", leaves an empty name and is refused.
  if (name.empty() || name == "." || name == "..") return false;
  const KROFileDescriptor fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Without a parent folder the entry cannot exist either, which counts as gone.
  if (!fd.IsOpen()) return errno == ENOENT;
  return RemoveAt(fd.Get(), name.c_str());
}
