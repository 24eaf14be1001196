/*
 * Copies a descriptor to a private file in one pass, hashing and counting as it goes. Spool makes
 * the scratch folder, then the file, and runs the read loop to the end of input; the folder member
 * removes the copy with the object.
 */
#include "VvsSpooledInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "KROFileDescriptor.h"
#include "KROMD5Builder.h"
#include "KROResultText.h"

namespace {

constexpr std::size_t kChunk = 1 << 20;

std::string SystemError(const std::string& what, int error) {
  return what + " (" + std::strerror(error) + ")";
}

}  // namespace

bool VvsSpooledInput::Spool(int fd, const std::string& name, std::string& error,
                            const std::filesystem::path& parent) {
  if (!_folder.Create(parent, "vvs-input-")) {
    error = SystemError("no private folder can be made to keep it", errno);
    return false;
  }
  const std::filesystem::path path = _folder.Path() / name;
  // O_EXCL refuses a name that already exists, so the copy starts as a new file.
  KROFileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.IsOpen()) {
    error = SystemError("cannot be kept in " + _folder.Path().string(), errno);
    return false;
  }
  KROMD5Builder md5;
  std::vector<unsigned char> buffer(kChunk);
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal has taken no data and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = SystemError("cannot be read after " + std::to_string(size) + " bytes", errno);
      return false;
    }
    if (got == 0) break;
    const auto bytes = static_cast<std::size_t>(got);
    HRESULT hr = file.WriteAll(buffer.data(), bytes);
    if (SUCCEEDED(hr)) hr = md5.Update(buffer.data(), bytes);
    if (FAILED(hr)) {
      error = KRODescribeFailure("cannot be kept in " + _folder.Path().string(), hr);
      return false;
    }
    size += bytes;
  }
  KROMD5 digest;
  // Closed before success is reported, because some write errors surface only at close.
  HRESULT hr = file.Close();
  if (SUCCEEDED(hr)) hr = md5.Finish(digest);
  if (FAILED(hr)) {
    error = KRODescribeFailure("cannot be kept in " + _folder.Path().string(), hr);
    return false;
  }
  // Set last, so after a failure Path, Size and Md5 keep their initial values.
  _path = path;
  _size = size;
  _md5 = digest.ToHex();
  return true;
}
