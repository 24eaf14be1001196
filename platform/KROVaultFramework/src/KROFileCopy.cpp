#include "KROFileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "KROErrnoResult.h"
#include "KROFileDescriptor.h"
#include "KROMD5Builder.h"
#include "KROResultText.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

namespace {

constexpr std::size_t kCopyBuffer = 1024 * 1024;
constexpr std::string_view kTemporaryPrefix = ".kro-copy-";
constexpr std::string_view kTemporarySuffix = ".partial";
// copy_file_range moves at most this much per call.
constexpr std::size_t kRangeStep = std::size_t{1} << 30;

HRESULT SystemFailure(const std::string& what, std::string& error) {
  const int e = errno;
  error = what + ": " + std::strerror(e);
  return KROResultFromErrno(e);
}

// copy_file_range cannot serve this pair of files, but a plain copy may.
bool RangeCopyUnsupported(int e) {
  return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF || e == ETXTBSY;
}

HRESULT StreamedCopy(KROFileDescriptor& in, KROFileDescriptor& out, std::uint64_t& copied) {
  std::vector<unsigned char> buffer(kCopyBuffer);
  for (;;) {
    std::size_t read = 0;
    if (const HRESULT hr = in.Read(buffer.data(), buffer.size(), &read); FAILED(hr)) return hr;
    if (read == 0) return S_OK;
    if (const HRESULT hr = out.WriteAll(buffer.data(), read); FAILED(hr)) return hr;
    copied += read;
  }
}

// Fills the new, empty file out with all of in (to its end, so that a source that grew
// shows in copied); copied receives the bytes moved.
HRESULT Fill(KROFileDescriptor& in, KROFileDescriptor& out, KROFileCopy::Move& used,
             std::uint64_t& copied, std::string& error) {
  copied = 0;
  // A clone is whole or nothing: after a failure out is still empty, and a real fault
  // (a full disk) shows again in the copy that follows.
  if (::ioctl(out.Get(), FICLONE, in.Get()) == 0) {
    used = KROFileCopy::Move::Clone;
    struct stat status {};
    if (::fstat(out.Get(), &status) != 0) return SystemFailure("the clone cannot be checked", error);
    copied = static_cast<std::uint64_t>(status.st_size);
    return S_OK;
  }
  used = KROFileCopy::Move::CopyFileRange;
  for (;;) {
    const ssize_t n = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, kRangeStep, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return S_OK;
    if (errno == EINTR) continue;
    if (copied != 0 || !RangeCopyUnsupported(errno)) return SystemFailure("the copy failed", error);
    // Nothing moved: both offsets are still at the start.
    used = KROFileCopy::Move::StreamedCopy;
    const HRESULT hr = StreamedCopy(in, out, copied);
    if (FAILED(hr)) error = KRODescribeFailure("the copy failed", hr);
    return hr;
  }
}

}  // namespace

HRESULT KROFileCopy::Copy(const std::string& source, const std::string& target,
                          const Expected& expected, Move& used, std::uint64_t& size,
                          std::string& error) {
  size = 0;
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
  KROFileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.IsOpen()) return SystemFailure("cannot read " + source, error);
  struct stat sourceStatus {};
  if (::fstat(in.Get(), &sourceStatus) != 0) return SystemFailure("cannot read " + source, error);
  if (!S_ISREG(sourceStatus.st_mode)) {
    error = source + " is not a regular file";
    return E_INVALIDARG;
  }
  const std::uint64_t want = expected.size.value_or(static_cast<std::uint64_t>(sourceStatus.st_size));

  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  // Hidden, unique and named after this process: never an existing file, never mistaken
  // for the target, and what an interrupted copy left is removed (by the interruption
  // handler, or by the first copy into the folder once the process is gone).
  KROTempSweep::SweepOnce(folder, kTemporaryPrefix, kTemporarySuffix);
  const std::string temp =
      folder + "/" + KROTempName::Make(kTemporaryPrefix) + std::string(kTemporarySuffix);
  KROTempRegistry::Add(temp);
  KROFileDescriptor out(
      ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!out.IsOpen()) {
    const HRESULT hr = SystemFailure("cannot create " + temp, error);
    KROTempRegistry::Remove(temp);
    return hr;
  }

  std::uint64_t copied = 0;
  HRESULT hr = Fill(in, out, used, copied, error);
  if (SUCCEEDED(hr) && copied != want) {
    error = "the copy of " + source + " has " + std::to_string(copied) + " bytes, expected " +
            std::to_string(want);
    hr = KRO_E_ZUB_SIZE_MISMATCH;
  }
  if (SUCCEEDED(hr) && !(expected.md5 == KROMD5::DEFAULT_KROMD5)) {
    KROMD5 digest;
    hr = KROMD5Builder::Digest(out.Get(), digest);
    if (FAILED(hr)) {
      error = KRODescribeFailure("cannot read back " + temp, hr);
    } else if (!(digest == expected.md5)) {
      error = "the copy of " + source + " does not have the MD5 " +
              expected.md5.ToHex() + " recorded for it";
      hr = KRO_E_ZUB_CHECKSUM_MISMATCH;
    }
  }
  if (SUCCEEDED(hr) && FAILED(hr = out.Sync())) error = KRODescribeFailure("cannot write " + temp, hr);
  if (const HRESULT closed = out.Close(); FAILED(closed) && SUCCEEDED(hr)) {
    hr = closed;
    error = KRODescribeFailure("cannot write " + temp, hr);
  }
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), target.c_str()) != 0) {
    hr = SystemFailure("cannot rename " + temp + " to " + target, error);
  }
  if (FAILED(hr)) ::unlink(temp.c_str());
  KROTempRegistry::Remove(temp);
  if (FAILED(hr)) return hr;
  size = copied;
  return S_OK;
}

const char* KROFileCopy::NameOf(Move move) {
  switch (move) {
    case Move::Clone:
      return "clone";
    case Move::CopyFileRange:
      return "copy_file_range";
    case Move::StreamedCopy:
      return "streamed copy";
  }
  return "?";
}
