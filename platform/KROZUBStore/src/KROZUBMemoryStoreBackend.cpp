/*
 * Keeps a store's streams in memory, in one KROZUBMemoryStreams object shared with the writers and
 * batches made here. New streams reach it through a writer, through a batch, or through AdoptFile,
 * which reads a staged file in, checks it and then removes it. Get, Stat and Remove look names up
 * in the same object. Names are checked before it is touched, and where exceptions are caught they
 * are turned into result codes.
 */
#include "KROZUBMemoryStoreBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROMD5Builder.h"
#include "KROZUBMemoryStoreBatch.h"
#include "KROZUBMemoryStreamReader.h"
#include "KROZUBMemoryStreamWriter.h"
#include "KROZUBMemoryStreams.h"
#include "KROZUBStagedFile.h"
#include "KROZUBStreamName.h"

namespace {

// The whole content of the open file, which must be exactly size bytes long.
HRESULT ReadWhole(int fd, std::uint64_t size, std::string& bytes) {
  // The file must end exactly at size. With size 10, a file of 7 bytes ends the loop with a read
  // of 0, and one of 12 fills the buffer but yields a byte to the extra read at offset 10; both
  // give KRO_E_ZUB_SIZE_MISMATCH. With size 0 only the extra read is made. The resize may throw,
  // which AdoptFile catches.
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A read may return fewer bytes than asked for, so each one goes on at done. The explicit
    // offset leaves the descriptor's own position unused.
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return KROResultFromErrno(errno);
    }
    if (got == 0) return KRO_E_ZUB_SIZE_MISMATCH;  // it shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  char extra = 0;
  const ssize_t more = ::pread(fd, &extra, 1, static_cast<off_t>(done));
  if (more < 0) return KROResultFromErrno(errno);
  return more == 0 ? S_OK : KRO_E_ZUB_SIZE_MISMATCH;  // or grew
}

}  // namespace

KROZUBMemoryStoreBackend::KROZUBMemoryStoreBackend()
    : _streams(std::make_shared<KROZUBMemoryStreams>()) {}

KROZUBMemoryStoreBackend::KROZUBMemoryStoreBackend(std::shared_ptr<KROZUBMemoryStreams> streams)
    : _streams(std::move(streams)) {}

// The new backend holds the same _streams, so what is stored or removed through one is seen
// through the other, and the streams live on while either exists.
HRESULT KROZUBMemoryStoreBackend::Share(std::unique_ptr<KROZUBStoreBackend>& backend) const {
  backend.reset();
  try {
    backend.reset(new KROZUBMemoryStoreBackend(_streams));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// The expected info is not used here: the check is made against the info given to the writer's
// Commit. The null batch makes that writer publish its stream by itself.
HRESULT KROZUBMemoryStoreBackend::BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo*,
                                           std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    writer = std::make_unique<KROZUBMemoryStreamWriter>(_streams, name.str(), nullptr);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBMemoryStoreBackend::BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) {
  batch.reset();
  try {
    batch = std::make_unique<KROZUBMemoryStoreBatch>(_streams);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Works in the order open, check, read, hash, unlink, publish. Until the unlink succeeds, a
// failure leaves the staged file in its folder and the store as it was.
HRESULT KROZUBMemoryStoreBackend::AdoptFile(const KROUnicodeString& name,
                                            const std::string& stagingRoot,
                                            std::string_view relativePath,
                                            const KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name) || stagingRoot.empty()) return E_INVALIDARG;
  try {
    KROZUBStagedFile staged;
    HRESULT hr = staged.Open(stagingRoot, relativePath);
    if (FAILED(hr)) return hr;
    const struct stat& status = staged.Status();
    // Through another name the file could be changed while it is read in.
    if (status.st_nlink != 1) return E_INVALIDARG;
    // Checked before reading, so that a wrong info.size is refused before a buffer of that size is
    // allocated.
    if (static_cast<std::uint64_t>(status.st_size) != info.size) return KRO_E_ZUB_SIZE_MISMATCH;

    KROZUBMemoryStream stream;
    hr = ReadWhole(staged.File().Get(), info.size, stream.bytes);
    KROMD5Builder md5;
    if (SUCCEEDED(hr)) hr = md5.Update(stream.bytes.data(), stream.bytes.size());
    if (SUCCEEDED(hr)) hr = md5.Finish(stream.info.md5);
    if (FAILED(hr)) return hr;
    // The bytes came through here: a digest the caller gave is checked, not believed.
    if (!(info.md5 == KROMD5::DEFAULT_KROMD5) && !(info.md5 == stream.info.md5))
      return KRO_E_ZUB_CHECKSUM_MISMATCH;
    stream.info.size = info.size;

    // Built before the file is unlinked, because these allocations can throw and the staged file
    // must still be there then.
    KROZUBMemoryStreams::Pending pending;
    KROZUBMemoryStreams::Add(pending, name.str(),
                             std::make_shared<const KROZUBMemoryStream>(std::move(stream)));
    // Removed only when its name still holds the file that was read.
    struct stat left {};
    // Looks at the name itself, not through a link, so a symbolic link put there meanwhile shows
    // its own inode and is refused below. Device and inode are compared together, as an inode
    // number is unique only within one file system.
    if (::fstatat(staged.Folder(), staged.Name().c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0) {
      return KROResultFromErrno(errno);
    }
    if (left.st_dev != status.st_dev || left.st_ino != status.st_ino) return E_INVALIDARG;
    if (::unlinkat(staged.Folder(), staged.Name().c_str(), 0) != 0)
      return KROResultFromErrno(errno);
    _streams->Publish(pending);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBMemoryStoreBackend::Get(const KROUnicodeString& name,
                                      std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    // The reader takes over this handle and keeps the stream's bytes alive, even when the name is
    // removed or stored again.
    KROZUBMemoryStreams::Stream stream = _streams->Find(name.view());
    if (!stream) return STG_E_FILENOTFOUND;
    reader = std::make_unique<KROZUBMemoryStreamReader>(std::move(stream));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBMemoryStoreBackend::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  // The local handle keeps the stream alive while its info is copied out.
  const KROZUBMemoryStreams::Stream stream = _streams->Find(name.view());
  if (!stream) return STG_E_FILENOTFOUND;
  info = stream->info;
  return S_OK;
}

HRESULT KROZUBMemoryStoreBackend::Remove(const KROUnicodeString& name) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  return _streams->Erase(name.view()) ? S_OK : STG_E_FILENOTFOUND;
}

// The streams have no file of their own here, so the path is empty for every name.
KROUnicodeString KROZUBMemoryStoreBackend::LocalPath(const KROUnicodeString&) const { return {}; }
