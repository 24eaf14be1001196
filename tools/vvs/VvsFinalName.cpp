/*
 * Puts a staged file under its final name, then makes that name durable: Place does the move and
 * Sync flushes the folder, so Sync belongs after the last Place into it.
 */
#include "VvsFinalName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KROFileSystem.h"

VvsFinalName::Outcome VvsFinalName::Place(const std::filesystem::path& staged,
                                          const std::filesystem::path& target, bool replace,
                                          std::string& error) {
  const HRESULT hr = KROFileSystem::PlaceFile(staged.string(), target.string(), replace, &error);
  if (hr == STG_E_FILEALREADYEXISTS) return Outcome::kExists;
  return SUCCEEDED(hr) ? Outcome::kPlaced : Outcome::kFailed;
}

bool VvsFinalName::Sync(const std::filesystem::path& folder, std::string& error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("open: ") + std::strerror(errno);
    return false;
  }
  // errno is read only when fsync failed, and the text is built before close, which could
  // overwrite errno.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  if (!synced) error = std::string("fsync: ") + std::strerror(errno);
  ::close(fd);
  return synced;
}
