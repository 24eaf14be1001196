#include "KROFileContentCopy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "KROErrnoResult.h"
#include "KROResultText.h"

namespace {

constexpr std::size_t kCopyBuffer = 1024 * 1024;
// copy_file_range moves at most this much per call.
constexpr std::size_t kRangeStep = std::size_t{1} << 30;

HRESULT Failure(const char* what, int error, std::string* failure) {
  if (failure != nullptr) {
    try {
      *failure = std::string(what) + ": " + std::strerror(error);
    } catch (...) {
      failure->clear();
    }
  }
  return KROResultFromErrno(error);
}

// copy_file_range cannot serve this pair of files, but a plain copy may.
bool RangeCopyUnsupported(int e) {
  return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF ||
         e == ETXTBSY || e == EPERM;
}

HRESULT StreamedCopy(KROFileDescriptor& in, KROFileDescriptor& out, std::uint64_t& copied,
                     std::string* failure) {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBuffer]);
  HRESULT hr = buffer ? S_OK : E_OUTOFMEMORY;
  while (SUCCEEDED(hr)) {
    std::size_t read = 0;
    hr = in.Read(buffer.get(), kCopyBuffer, &read);
    if (FAILED(hr) || read == 0) break;
    hr = out.WriteAll(buffer.get(), read);
    if (SUCCEEDED(hr)) copied += read;
  }
  if (FAILED(hr) && failure != nullptr) {
    try {
      *failure = KRODescribeFailure("the copy failed", hr);
    } catch (...) {
      failure->clear();
    }
  }
  return hr;
}

}  // namespace

HRESULT KROFileContentCopy::Fill(KROFileDescriptor& in, KROFileDescriptor& out, Move& used,
                                 std::uint64_t& copied, std::string* failure) {
  copied = 0;
  // A clone is whole or nothing: after a failure out is still empty, and a real fault
  // (a full disk) shows again in the copy that follows.
  if (::ioctl(out.Get(), FICLONE, in.Get()) == 0) {
    used = Move::Clone;
    struct stat status {};
    if (::fstat(out.Get(), &status) != 0)
      return Failure("the clone cannot be checked", errno, failure);
    copied = static_cast<std::uint64_t>(status.st_size);
    return S_OK;
  }
  used = Move::CopyFileRange;
  for (;;) {
    const ssize_t n = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, kRangeStep, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return S_OK;
    if (errno == EINTR) continue;
    if (copied != 0 || !RangeCopyUnsupported(errno))
      return Failure("the copy failed", errno, failure);
    // Nothing moved: both offsets are still at the start.
    used = Move::StreamedCopy;
    return StreamedCopy(in, out, copied, failure);
  }
}

const char* KROFileContentCopy::NameOf(Move move) {
  switch (move) {
    case Move::Clone: return "clone";
    case Move::CopyFileRange: return "copy_file_range";
    case Move::StreamedCopy: return "streamed copy";
  }
  return "?";
}
