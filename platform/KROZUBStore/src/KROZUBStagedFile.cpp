#include "KROZUBStagedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "KROErrnoResult.h"

namespace {

// The components of a relative path, or false when it is not one of plain names.
bool Split(std::string_view path, std::vector<std::string>& parts) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    parts.emplace_back(part);
    if (end == path.size()) return true;
    start = end + 1;
  }
}

HRESULT SystemFailure(int error) {
  // A link where a folder or the file should be is a refused path, not a missing one.
  if (error == ELOOP || error == ENOTDIR) return E_INVALIDARG;
  return KROResultFromErrno(error);
}

}  // namespace

HRESULT KROZUBStagedFile::Open(const std::string& root, std::string_view relativePath) {
  std::vector<std::string> parts;
  if (!Split(relativePath, parts)) return E_INVALIDARG;
  KROFileDescriptor folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) return SystemFailure(errno);
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    // O_PATH|O_NOFOLLOW opens a link itself; O_DIRECTORY then refuses it (ENOTDIR).
    KROFileDescriptor next(
        ::openat(folder.Get(), parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.IsOpen()) return SystemFailure(errno);
    folder = std::move(next);
  }
  const std::string& name = parts.back();
  struct stat status {};
  // Looked at before it is opened, so that no FIFO or device is ever opened.
  if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return SystemFailure(errno);
  }
  if (!S_ISREG(status.st_mode)) return E_INVALIDARG;
  KROFileDescriptor file(::openat(folder.Get(), name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return SystemFailure(errno);
  // What was opened must be what was looked at: the folder may have changed in between.
  if (::fstat(file.Get(), &_status) != 0) return SystemFailure(errno);
  if (!S_ISREG(_status.st_mode) || _status.st_ino != status.st_ino ||
      _status.st_dev != status.st_dev) {
    return E_INVALIDARG;
  }
  _folder = std::move(folder);
  _file = std::move(file);
  _name = name;
  return S_OK;
}
