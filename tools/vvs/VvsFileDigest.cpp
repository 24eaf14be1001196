#include "VvsFileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "KROFileDescriptor.h"
#include "KROMD5Builder.h"
#include "KROParallel.h"

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Files per reading thread: below this a thread costs more than it saves.
constexpr std::size_t kFilesPerThread = 16;
// Reading threads at most: the disk, not the MD5, is soon the limit.
constexpr std::size_t kMaxThreads = 4;

}  // namespace

VvsFileDigest::VvsFileDigest() : _buffer(std::make_unique_for_overwrite<unsigned char[]>(kChunk)) {}

VvsFileDigest::~VvsFileDigest() = default;

bool VvsFileDigest::Of(const std::filesystem::path& path, std::uint64_t& size, std::string& md5,
                       std::string& error) {
  const KROFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) {
    error = std::strerror(errno);
    return false;
  }
  KROMD5Builder digest;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), _buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (FAILED(digest.Update(_buffer.get(), static_cast<std::size_t>(n)))) {
      error = "the MD5 could not be computed";
      return false;
    }
    total += static_cast<std::uint64_t>(n);
  }
  KROMD5 result;
  if (FAILED(digest.Finish(result))) {
    error = "the MD5 could not be computed";
    return false;
  }
  md5 = result.ToHex();
  size = total;
  return true;
}

std::vector<VvsFileDigest::Result> VvsFileDigest::OfEach(
    const std::vector<std::filesystem::path>& paths) {
  std::vector<Result> results(paths.size());
  if (paths.empty()) return results;
  // Every digest is made here, so a failed allocation reaches the caller before any thread runs.
  const std::size_t wanted =
      std::clamp<std::size_t>(paths.size() / kFilesPerThread, 1, kMaxThreads);
  std::vector<std::unique_ptr<VvsFileDigest>> digests;
  for (std::size_t t = 0; t < wanted; ++t) digests.push_back(std::make_unique<VvsFileDigest>());
  KROParallel::ForEach(paths.size(), wanted, [&](std::size_t i, std::size_t worker) {
    Result& result = results[i];
    try {
      result.read = digests[worker]->Of(paths[i], result.size, result.md5, result.error);
    } catch (const std::bad_alloc&) {
      result.error = "out of memory";  // a text of the result could not be had
    }
  });
  return results;
}
