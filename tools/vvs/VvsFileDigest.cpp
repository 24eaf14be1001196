#include "VvsFileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "KROMD5Builder.h"

bool VvsFileDigest::Of(const std::filesystem::path& path, std::uint64_t& size, std::string& md5,
                       std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  KROMD5Builder digest;
  std::vector<unsigned char> buffer(1 << 20);
  bool ok = true;
  std::uint64_t total = 0;
  while (ok) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = SUCCEEDED(digest.Update(buffer.data(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  KROMD5 result;
  if (!ok || FAILED(digest.Finish(result))) {
    if (error.empty()) error = "the MD5 could not be computed";
    return false;
  }
  md5 = result.ToHex();
  size = total;
  return true;
}
