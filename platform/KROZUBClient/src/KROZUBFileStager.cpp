#include "KROZUBFileStager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KROResultText.h"
#include "KROZUBFileDescriptor.h"
#include "KROZUBStoreBackend.h"
#include "KROZUBStoreFiles.h"

namespace {

constexpr std::size_t kCopyBuffer = 1024 * 1024;
// copy_file_range moves at most this much per call.
constexpr std::uint64_t kRangeStep = 1ull << 30;

struct Failure {
  HRESULT hr = S_OK;
  std::string text;
};

Failure SystemFailure(const std::string& what) {
  const int error = errno;
  return {KROZUBStoreFiles::FromErrno(error), what + ": " + std::strerror(error)};
}

Failure CodeFailure(HRESULT hr, const std::string& what) {
  return {hr, what + " (" + KROHexCode(hr) + ")"};
}

// copy_file_range cannot serve this pair of files, but a plain copy may.
bool RangeCopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF || error == ETXTBSY;
}

// Copies the rest of source into target through one buffer.
HRESULT StreamedCopy(KROZUBFileDescriptor& source, KROZUBFileDescriptor& target) {
  std::vector<unsigned char> buffer(kCopyBuffer);
  for (;;) {
    std::size_t read = 0;
    if (const HRESULT hr = source.Read(buffer.data(), buffer.size(), &read); FAILED(hr)) return hr;
    if (read == 0) return S_OK;
    if (const HRESULT hr = target.WriteAll(buffer.data(), read); FAILED(hr)) return hr;
  }
}

// Fills target (the new file temp) with a copy of source, which has size bytes.
bool CopyInto(KROZUBFileDescriptor& source, std::uint64_t size, KROZUBFileDescriptor& target,
              const std::string& temp, KROZUBFileStager::Move& used, Failure& failure) {
  used = KROZUBFileStager::Move::CopyFileRange;
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::size_t step = static_cast<std::size_t>(std::min(size - copied, kRangeStep));
    const ssize_t n = ::copy_file_range(source.Get(), nullptr, target.Get(), nullptr, step, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) break;  // the source ended early: the caller's size check refuses it
    if (errno == EINTR) continue;
    if (copied == 0 && RangeCopyUnsupported(errno)) {
      // Nothing moved, both offsets are still at the start.
      used = KROZUBFileStager::Move::StreamedCopy;
      if (const HRESULT hr = StreamedCopy(source, target); FAILED(hr)) {
        failure = CodeFailure(hr, "cannot copy into " + temp);
        return false;
      }
      break;
    }
    failure = SystemFailure("cannot copy into " + temp);
    return false;
  }
  if (used == KROZUBFileStager::Move::CopyFileRange && copied == size) {
    // A source that grew after it was measured must not pass for complete.
    unsigned char extra = 0;
    if (::pread(source.Get(), &extra, 1, static_cast<off_t>(size)) != 0) {
      failure = {KRO_E_ZUB_SIZE_MISMATCH, "the large file grew while it was staged"};
      return false;
    }
  }
  if (const HRESULT hr = target.Sync(); FAILED(hr)) {
    failure = CodeFailure(hr, "cannot write " + temp);
    return false;
  }
  return true;
}

// Creates temp (never an existing file) as a copy of source; removes it again when the
// copy fails.
bool Copy(KROZUBFileDescriptor& source, std::uint64_t size, const std::string& temp,
          KROZUBFileStager::Move& used, Failure& failure) {
  KROZUBFileDescriptor target(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!target.IsOpen()) {
    failure = SystemFailure("cannot create " + temp);
    return false;
  }
  bool copied = CopyInto(source, size, target, temp, used, failure);
  if (const HRESULT hr = target.Close(); FAILED(hr) && copied) {
    failure = CodeFailure(hr, "cannot write " + temp);
    copied = false;
  }
  if (!copied) ::unlink(temp.c_str());
  return copied;
}

}  // namespace

HRESULT KROZUBFileStager::Stage(const std::string& source, const std::string& folder,
                                const std::string& name, Move& used, std::uint64_t& size,
                                std::string& error) {
  size = 0;
  struct stat sourceStat {};
  if (::stat(source.c_str(), &sourceStat) != 0) {
    const Failure failure = SystemFailure("the large file " + source + " cannot be read");
    error = failure.text;
    return failure.hr;
  }
  if (!S_ISREG(sourceStat.st_mode)) {
    error = "the large file " + source + " is not a regular file";
    return E_INVALIDARG;
  }
  const std::uint64_t sourceSize = static_cast<std::uint64_t>(sourceStat.st_size);
  const std::string temp = folder + "/" + name + ".partial";
  const std::string final = folder + "/" + name;

  Failure failure;
  bool staged = false;
  // AT_SYMLINK_FOLLOW: link the file itself, not a symbolic link that names it.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    used = Move::HardLink;
    staged = true;
  } else if (errno == EEXIST || errno == ENOENT || errno == ENOSPC || errno == EDQUOT) {
    failure = SystemFailure("cannot stage " + source + " as " + temp);
  } else {
    // Another file system, or one without hard links: copy.
    KROZUBFileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat inStat {};
    if (!in.IsOpen() || ::fstat(in.Get(), &inStat) != 0) {
      failure = SystemFailure("the large file " + source + " cannot be read");
    } else if (static_cast<std::uint64_t>(inStat.st_size) != sourceSize) {
      failure = {KRO_E_ZUB_SIZE_MISMATCH,
                 "the large file " + source + " changed while it was staged"};
    } else {
      staged = Copy(in, sourceSize, temp, used, failure);
    }
  }

  if (staged) {
    struct stat stagedStat {};
    if (::stat(temp.c_str(), &stagedStat) != 0) {
      failure = SystemFailure("cannot check " + temp);
      staged = false;
    } else if (static_cast<std::uint64_t>(stagedStat.st_size) != sourceSize) {
      failure = {KRO_E_ZUB_SIZE_MISMATCH, "the staged copy of " + source + " has " +
                                              std::to_string(stagedStat.st_size) +
                                              " bytes, the source " + std::to_string(sourceSize)};
      staged = false;
    } else if (::rename(temp.c_str(), final.c_str()) != 0) {
      failure = SystemFailure("cannot rename " + temp + " to " + final);
      staged = false;
    }
    // Removes the staging name only; a hard-linked source keeps its own name.
    if (!staged) ::unlink(temp.c_str());
  }
  if (!staged) {
    error = failure.text;
    return FAILED(failure.hr) ? failure.hr : E_FAIL;
  }
  size = sourceSize;
  return S_OK;
}
