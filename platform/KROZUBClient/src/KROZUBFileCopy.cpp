/*
 * Copies one file under a final name in three stages: fill a hidden temporary file in the target's
 * folder, sync and close it, then rename it. CopyAll moves the bytes and counts them, changing to
 * StreamedCopy when the kernel refuses the pair of files at the first call. One HRESULT runs
 * through the stages of Copy: the first failure stops the later ones except the close, and leads
 * to the unlink at the end.
 */
#include "KROZUBFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "KROUuid.h"
#include "KROZUBFileDescriptor.h"
#include "KROZUBStoreBackend.h"
#include "KROZUBStoreFiles.h"

namespace {

constexpr std::size_t kCopyBuffer = 1024 * 1024;
constexpr std::uint64_t kRangeStep = 1ull << 30;

// errno is saved first, because the string work and strerror may change it before FromErrno reads
// it.
HRESULT SystemFailure(const std::string& what, std::string& error) {
  const int e = errno;
  error = what + ": " + std::strerror(e);
  return KROZUBStoreFiles::FromErrno(e);
}

bool RangeCopyUnsupported(int e) {
  return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF || e == ETXTBSY;
}

// Starts at the current offsets of both descriptors, so it is right only while nothing has been
// moved yet.
HRESULT StreamedCopy(KROZUBFileDescriptor& in, KROZUBFileDescriptor& out, std::uint64_t& copied) {
  std::vector<unsigned char> buffer(kCopyBuffer);
  for (;;) {
    std::size_t read = 0;
    if (const HRESULT hr = in.Read(buffer.data(), buffer.size(), &read); FAILED(hr)) return hr;
    if (read == 0) return S_OK;
    if (const HRESULT hr = out.WriteAll(buffer.data(), read); FAILED(hr)) return hr;
    copied += read;
  }
}

// Copies all of in into out; copied receives the bytes moved.
HRESULT CopyAll(KROZUBFileDescriptor& in, KROZUBFileDescriptor& out, std::uint64_t& copied,
                std::string& error) {
  copied = 0;
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, so each call goes on
    // where the last one stopped. With full steps, 2.5 GiB takes calls of 1, 1 and 0.5 GiB, then
    // one that returns 0.
    const ssize_t n = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, kRangeStep, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return S_OK;  // the end of the source
    if (errno == EINTR) continue;
    // Only a refusal before the first byte leads to the streamed copy; the same errno later is a
    // real failure.
    if (copied == 0 && RangeCopyUnsupported(errno)) {
      const HRESULT hr = StreamedCopy(in, out, copied);
      if (FAILED(hr)) error = "the copy failed";
      return hr;
    }
    return SystemFailure("the copy failed", error);
  }
}

}  // namespace

HRESULT KROZUBFileCopy::Copy(const std::string& source, const std::string& target,
                             std::uint64_t size, std::string& error) {
  KROZUBFileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsOpen()) return SystemFailure("cannot read " + source, error);
  KROUnicodeString unique;
  KROUuid::Generate().UUID_to_chaine(unique);
  // "a/b/x" gives folder "a/b" and name "x"; a bare "x" gives "."; "/x" gives an empty folder, and
  // the temporary path still begins with "/.x.". Staying in the target's folder keeps the rename
  // within one directory.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // Hidden and unique: never an existing file, never mistaken for the target.
  const std::string temp = folder + "/." + name + "." + unique.str() + ".partial";
  KROZUBFileDescriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.IsOpen()) return SystemFailure("cannot create " + temp, error);

  std::uint64_t copied = 0;
  HRESULT hr = CopyAll(in, out, copied, error);
  // copied counts the bytes moved, so a source that is shorter or longer than the caller expects
  // is refused before the rename.
  if (SUCCEEDED(hr) && copied != size) {
    error = "the copy of " + source + " has " + std::to_string(copied) + " bytes, expected " +
            std::to_string(size);
    hr = KRO_E_ZUB_SIZE_MISMATCH;
  }
  // Syncing comes before the rename, so a failed write-back is noticed while the target still has
  // its old content.
  if (SUCCEEDED(hr) && FAILED(hr = out.Sync())) error = "cannot write " + temp;
  // The close runs even after a failure, but its own error counts only when nothing failed
  // earlier, so the first cause is kept.
  if (const HRESULT closed = out.Close(); FAILED(closed) && SUCCEEDED(hr)) {
    hr = closed;
    error = "cannot write " + temp;
  }
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), target.c_str()) != 0) {
    hr = SystemFailure("cannot rename " + temp + " to " + target, error);
  }
  if (FAILED(hr)) ::unlink(temp.c_str());
  return hr;
}
