/*
 * Translates between a stat record and the two numbers kept of a file, its mode and its time in
 * nanoseconds. Set is the way back for what Mode and ModifiedNs return.
 */
#include "VvsFileAttributes.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

std::uint32_t VvsFileAttributes::Mode(const struct stat& info) {
  return static_cast<std::uint32_t>(info.st_mode & 01777);
}

std::int64_t VvsFileAttributes::ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool VvsFileAttributes::Set(const std::filesystem::path& path, std::uint32_t mode,
                            std::int64_t modifiedNs, std::string& error) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(modifiedNs / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(modifiedNs % 1'000'000'000);
  // Division truncates toward zero, but utimensat refuses negative nanoseconds. For -1 it gives 0
  // s and -1 ns, turned here into -1 s and 999,999,999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1'000'000'000;
    times[1].tv_sec -= 1;
  }
  if (::chmod(path.c_str(), mode & 01777) != 0 ||
      ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    error = std::string("its mode and time cannot be set (") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}
