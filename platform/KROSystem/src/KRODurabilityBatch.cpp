#include "KRODurabilityBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "KROErrnoResult.h"

namespace {

thread_local KRODurabilityBatch* t_current = nullptr;

}  // namespace

KRODurabilityBatch::KRODurabilityBatch() : _outer(t_current) { t_current = this; }

KRODurabilityBatch::~KRODurabilityBatch() {
  Commit();
  t_current = _outer;
}

HRESULT KRODurabilityBatch::Commit() {
  HRESULT result = S_OK;
  for (const FileSystem& fs : _fileSystems) {
    while ((fs.files == 1 ? ::fdatasync(fs.fd) : ::syncfs(fs.fd)) != 0) {
      if (errno == EINTR) continue;
      if (SUCCEEDED(result)) result = KROResultFromErrno(errno);
      break;
    }
    ::close(fs.fd);
  }
  _fileSystems.clear();
  return result;
}

bool KRODurabilityBatch::Defer(int fd) {
  // The outermost batch of the thread holds the files, so joined batches sync nothing.
  KRODurabilityBatch* batch = t_current;
  if (batch == nullptr) return false;
  while (batch->_outer != nullptr) batch = batch->_outer;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  const unsigned long device = static_cast<unsigned long>(status.st_dev);
  for (FileSystem& fs : batch->_fileSystems) {
    if (fs.device != device) continue;
    ++fs.files;
    return true;
  }
  try {
    batch->_fileSystems.reserve(batch->_fileSystems.size() + 1);
  } catch (...) {
    return false;
  }
  // The duplicate shares the file's open description, so syncfs also reports write-back
  // errors that happened since this file was opened.
  const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return false;
  batch->_fileSystems.push_back(FileSystem{device, kept, 1});
  return true;
}
