#include "KROFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "KROAtomicFile.h"
#include "KROErrnoResult.h"
#include "KROFileDescriptor.h"
#include "KROMD5Builder.h"
#include "KROResultText.h"

namespace {

constexpr std::string_view kTemporaryPrefix = ".kro-copy-";
constexpr std::string_view kTemporarySuffix = ".partial";

HRESULT SystemFailure(const std::string& what, std::string& error) {
  const int e = errno;
  error = what + ": " + std::strerror(e);
  return KROResultFromErrno(e);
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
  const std::uint64_t want =
      expected.size.value_or(static_cast<std::uint64_t>(sourceStatus.st_size));

  // Without a name until it is whole, or hidden, unique and named after this process:
  // never an existing file, never mistaken for the target, and what an interrupted copy
  // left is removed (by the interruption handler, or by the first copy into the folder
  // once the process is gone). The copy is the user's file, of the umask's mode; whoever
  // asked for it makes its name durable.
  KROAtomicFile out;
  KROAtomicFile::Options options;
  options.anonymous = true;
  options.syncDirectory = false;
  options.temporary = {kTemporaryPrefix, kTemporarySuffix, 0666};
  HRESULT hr = out.Begin(target, options);
  if (FAILED(hr)) {
    error = KRODescribeFailure(out.FailedStep(), hr);
    return hr;
  }

  std::uint64_t copied = 0;
  hr = KROFileContentCopy::Fill(in, out.File(), used, copied, &error);
  if (SUCCEEDED(hr) && copied != want) {
    error = "the copy of " + source + " has " + std::to_string(copied) + " bytes, expected " +
            std::to_string(want);
    hr = KRO_E_ZUB_SIZE_MISMATCH;
  }
  if (SUCCEEDED(hr) && !(expected.md5 == KROMD5::DEFAULT_KROMD5)) {
    KROMD5 digest;
    hr = KROMD5Builder::Digest(out.File().Get(), digest);
    if (FAILED(hr)) {
      error = KRODescribeFailure("cannot read back the copy of " + source, hr);
    } else if (!(digest == expected.md5)) {
      error = "the copy of " + source + " does not have the MD5 " + expected.md5.ToHex() +
              " recorded for it";
      hr = KRO_E_ZUB_CHECKSUM_MISMATCH;
    }
  }
  if (SUCCEEDED(hr) && FAILED(hr = out.Commit())) error = KRODescribeFailure(out.FailedStep(), hr);
  if (FAILED(hr)) return hr;  // the temporary file is gone with out
  size = copied;
  return S_OK;
}
