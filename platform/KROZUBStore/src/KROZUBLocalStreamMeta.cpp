#include "KROZUBLocalStreamMeta.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "KROAtomicFile.h"
#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROFileSystem.h"
#include "KROTempRegistry.h"

namespace {
// A record is a few dozen bytes; anything much larger is not one of ours.
constexpr std::size_t kMaxRecord = 4096;
// A reader whose file is replaced between its open and its record tries again; a name
// replaced this often while being read is given up on.
constexpr int kOpenAttempts = 16;

// S_OK with the record's values; STG_E_FILENOTFOUND when there is no file at path;
// KRO_E_ZUB_STREAM_DAMAGED when it does not read as a record.
HRESULT ReadRecord(const std::string& path, KROZUBStreamInfo& info) {
  KROFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.IsOpen()) return errno == ENOENT ? STG_E_FILENOTFOUND : KROResultFromErrno(errno);
  // Left uninitialised: only the bytes read are looked at, and a stat of many names reads
  // one record per name.
  char text[kMaxRecord];
  std::size_t length = 0;
  for (;;) {
    std::size_t got = 0;
    if (const HRESULT hr = file.Read(text + length, sizeof text - length, &got); FAILED(hr))
      return hr;
    if (got == 0) break;
    length += got;
    if (length == sizeof text) return KRO_E_ZUB_STREAM_DAMAGED;
  }
  const nlohmann::json record =
      nlohmann::json::parse(text, text + length, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return KRO_E_ZUB_STREAM_DAMAGED;
  const auto size = record.find("size");
  const auto md5 = record.find("md5");
  KROMD5 digest;
  if (size == record.end() || !size->is_number_unsigned() || md5 == record.end() ||
      !md5->is_string() || !KROMD5::FromHex(md5->get_ref<const std::string&>(), digest)) {
    return KRO_E_ZUB_STREAM_DAMAGED;
  }
  info.size = size->get<std::uint64_t>();
  info.md5 = digest;
  return S_OK;
}

// Whether later is still the file first described: the same inode, and for a caller that
// holds no descriptor of it, not a newer file that was given the freed inode since.
bool SameFile(const struct stat& first, const struct stat& later) {
  return first.st_dev == later.st_dev && first.st_ino == later.st_ino &&
         first.st_size == later.st_size && first.st_ctim.tv_sec == later.st_ctim.tv_sec &&
         first.st_ctim.tv_nsec == later.st_ctim.tv_nsec;
}
}  // namespace

KROZUBLocalStreamMeta::KROZUBLocalStreamMeta(std::string directory)
    : _directory(std::move(directory)), _meta(_directory + "/.meta") {}

HRESULT KROZUBLocalStreamMeta::Missing() const {
  struct stat status {};
  return ::stat(_directory.c_str(), &status) != 0 && errno == ENOENT ? KRO_E_ZUB_STORE_MISSING
                                                                     : STG_E_FILENOTFOUND;
}

HRESULT KROZUBLocalStreamMeta::Prepare() const {
  if (::mkdir(_meta.c_str(), 0700) == 0 || errno == EEXIST) return S_OK;
  return errno == ENOENT ? Missing() : KROResultFromErrno(errno);
}

HRESULT KROZUBLocalStreamMeta::WritePending(const std::string& name, std::uint64_t inode,
                                            const KROZUBStreamInfo& info, bool durable) const {
  try {
    const std::string text = nlohmann::json{{"size", info.size}, {"md5", info.md5.ToHex()}}.dump();
    KROAtomicFile file;
    KROAtomicFile::Options options;
    options.syncFile = durable;
    options.syncDirectory = durable;
    HRESULT hr = file.Begin(PendingPath(name, inode), options);
    if (hr == STG_E_FILENOTFOUND) return Missing();
    if (SUCCEEDED(hr)) hr = file.Write(text.data(), text.size());
    if (SUCCEEDED(hr)) hr = file.Commit();
    // A record whose name may not survive a crash is not one the file may rely on.
    if (FAILED(hr) && file.Placed()) DiscardPending(name, inode);
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

void KROZUBLocalStreamMeta::DiscardPending(const std::string& name, std::uint64_t inode) const {
  ::unlink(PendingPath(name, inode).c_str());
}

HRESULT KROZUBLocalStreamMeta::Lock(KROFileDescriptor& lock) const {
  const std::string path = _meta + "/.lock";
  lock = KROFileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.IsOpen()) return errno == ENOENT ? Missing() : KROResultFromErrno(errno);
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return KROResultFromErrno(errno);
  }
  return S_OK;
}

HRESULT KROZUBLocalStreamMeta::Install(const std::string& temporaryPath, const std::string& name,
                                       std::uint64_t inode, bool* crossDevice) const {
  const std::string finalPath = StreamPath(name);
  struct stat replaced {};
  const bool replacing = ::lstat(finalPath.c_str(), &replaced) == 0;
  if (crossDevice != nullptr) *crossDevice = false;
  if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
    const int error = errno;
    DiscardPending(name, inode);
    if (crossDevice != nullptr) *crossDevice = error == EXDEV;
    return error == ENOENT ? Missing() : KROResultFromErrno(error);
  }
  KROTempRegistry::Remove(temporaryPath);  // it is the stream now
  if (std::rename(PendingPath(name, inode).c_str(), RecordPath(name).c_str()) == 0 && replacing) {
    DiscardPending(name, static_cast<std::uint64_t>(replaced.st_ino));
  }
  return S_OK;
}

void KROZUBLocalStreamMeta::Uninstall(const std::string& name, std::uint64_t inode) const {
  const std::string path = StreamPath(name);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_ino) != inode)
    return;
  ::unlink(path.c_str());
  ::unlink(RecordPath(name).c_str());
  DiscardPending(name, inode);
}

HRESULT KROZUBLocalStreamMeta::Place(const std::string& temporaryPath, const std::string& name,
                                     std::uint64_t inode, const KROZUBStreamInfo& info,
                                     bool* crossDevice) const {
  if (crossDevice != nullptr) *crossDevice = false;
  HRESULT hr = WritePending(name, inode, info, /*durable=*/true);
  if (FAILED(hr)) return hr;
  {
    KROFileDescriptor lock;
    hr = Lock(lock);
    if (SUCCEEDED(hr)) hr = Install(temporaryPath, name, inode, crossDevice);
  }
  if (FAILED(hr)) DiscardPending(name, inode);
  return hr;
}

HRESULT KROZUBLocalStreamMeta::Remove(const std::string& name) const {
  HRESULT result = E_FAIL;
  RemoveMany(std::span<const std::string>(&name, 1), std::span<HRESULT>(&result, 1));
  return result;
}

void KROZUBLocalStreamMeta::RemoveMany(std::span<const std::string> names,
                                       std::span<HRESULT> results) const {
  // What each name is before the lock: a name that holds no stream of ours is answered
  // without taking it.
  bool anyHeld = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat status {};
    if (::lstat(StreamPath(names[i]).c_str(), &status) != 0) {
      results[i] = errno == ENOENT ? Missing() : KROResultFromErrno(errno);
    } else if (!S_ISREG(status.st_mode)) {
      results[i] = E_FAIL;  // not a stream of ours: left alone
    } else {
      results[i] = S_OK;
      anyHeld = true;
    }
  }
  if (!anyHeld) return;
  HRESULT hr = Prepare();  // a stream file put there by hand has no records folder yet
  KROFileDescriptor lock;
  if (SUCCEEDED(hr)) hr = Lock(lock);
  bool anyRemoved = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (FAILED(results[i])) continue;
    if (FAILED(hr)) {
      results[i] = hr;
      continue;
    }
    // Under the lock the name may hold another version than the one looked at: that one goes.
    const std::string path = StreamPath(names[i]);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      results[i] = errno == ENOENT ? Missing() : KROResultFromErrno(errno);
    } else if (!S_ISREG(status.st_mode)) {
      results[i] = E_FAIL;
    } else if (::unlink(path.c_str()) != 0) {
      results[i] = KROResultFromErrno(errno);
    } else {
      anyRemoved = true;
      if (::unlink(RecordPath(names[i]).c_str()) != 0 && errno != ENOENT)
        results[i] = KROResultFromErrno(errno);
      DiscardPending(names[i], static_cast<std::uint64_t>(status.st_ino));
    }
  }
  if (!anyRemoved) return;
  HRESULT synced = KROFileSystem::SyncDirectory(_directory);
  const HRESULT recordsSynced = KROFileSystem::SyncDirectory(_meta);
  if (SUCCEEDED(synced)) synced = recordsSynced;
  if (FAILED(synced)) {
    for (HRESULT& result : results) {
      if (SUCCEEDED(result)) result = synced;
    }
  }
}

HRESULT KROZUBLocalStreamMeta::RecordOf(const std::string& name, std::uint64_t inode,
                                        std::uint64_t size, KROZUBStreamInfo& info) const {
  HRESULT hr = ReadRecord(PendingPath(name, inode), info);
  if (hr != S_OK || info.size != size) hr = ReadRecord(RecordPath(name), info);
  return hr == STG_E_FILENOTFOUND ? KRO_E_ZUB_STREAM_DAMAGED : hr;  // a file without a record
}

HRESULT KROZUBLocalStreamMeta::Open(const std::string& name, KROFileDescriptor& file,
                                    std::uint64_t& fileSize, KROZUBStreamInfo& info) const {
  const std::string path = StreamPath(name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    KROFileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!opened.IsOpen()) return errno == ENOENT ? Missing() : KROResultFromErrno(errno);
    struct stat status {};
    if (::fstat(opened.Get(), &status) != 0) return KROResultFromErrno(errno);
    if (!S_ISREG(status.st_mode)) return E_FAIL;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    KROZUBStreamInfo recorded;
    const HRESULT hr = RecordOf(name, static_cast<std::uint64_t>(status.st_ino), size, recorded);
    // Only an answer about the file the name still holds counts: a writer may have put
    // another version and its record in place meanwhile.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != status.st_ino ||
        now.st_dev != status.st_dev)
      continue;
    if (FAILED(hr)) return hr;
    file = std::move(opened);
    fileSize = size;
    info = recorded;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT KROZUBLocalStreamMeta::Describe(const std::string& name, KROZUBStreamInfo& info) const {
  const std::string path = StreamPath(name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return errno == ENOENT ? Missing() : KROResultFromErrno(errno);
    }
    // What Open answers for a link, which it does not follow.
    if (S_ISLNK(status.st_mode)) return KROResultFromErrno(ELOOP);
    if (!S_ISREG(status.st_mode)) return E_FAIL;
    KROZUBStreamInfo recorded;
    const HRESULT hr = RecordOf(name, static_cast<std::uint64_t>(status.st_ino),
                                static_cast<std::uint64_t>(status.st_size), recorded);
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || !SameFile(status, now)) continue;
    if (FAILED(hr)) return hr;
    info = recorded;
    return S_OK;
  }
  return E_FAIL;
}
