#include "VvsFinalName.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

VvsFinalName::Outcome Failed(const char* step, int error, std::string& text) {
  text = std::string(step) + ": " + std::strerror(error);
  return VvsFinalName::Outcome::kFailed;
}

}  // namespace

VvsFinalName::Outcome VvsFinalName::Place(const std::filesystem::path& staged,
                                          const std::filesystem::path& target, bool replace,
                                          std::string& error) {
  const unsigned int flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), flags) == 0) return Outcome::kPlaced;
  if (errno == EEXIST && !replace) return Outcome::kExists;
  if (errno != EINVAL || replace) return Failed("rename", errno, error);
  // The file system knows no rename flags. A new link never replaces a file either.
  if (::link(staged.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return Outcome::kExists;
    return Failed("link", errno, error);
  }
  // The staged name goes with its folder if this fails; the file is in place already.
  ::unlink(staged.c_str());
  return Outcome::kPlaced;
}

bool VvsFinalName::Sync(const std::filesystem::path& folder, std::string& error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("open: ") + std::strerror(errno);
    return false;
  }
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  if (!synced) error = std::string("fsync: ") + std::strerror(errno);
  ::close(fd);
  return synced;
}
