/*
 * Serves a stream store kept in an S3 bucket, with one shared connection passed to the classes
 * that do the work. Names are checked before writing, reading or removing, and output pointers are
 * cleared first, so a failed call leaves no earlier object behind. Writers and batches are only
 * created here and store later, while AdoptFile carries a local file through the whole path
 * itself: verify, send, compare digests, then unlink.
 */
#include "KROZUBS3StoreBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROMD5Builder.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3Describer.h"
#include "KROZUBS3LeftoverSweep.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3StoreBatch.h"
#include "KROZUBS3StreamReader.h"
#include "KROZUBS3StreamRemoval.h"
#include "KROZUBS3StreamWriter.h"
#include "KROZUBS3WholePut.h"
#include "KROZUBStagedFile.h"
#include "KROZUBStreamName.h"

namespace {
// Reads size bytes of fd at offset into buffer (resized to size); KRO_E_ZUB_SIZE_MISMATCH
// when the file ends first (it shrank meanwhile).
HRESULT ReadAt(int fd, std::uint64_t offset, std::size_t size, std::vector<char>& buffer) {
  // The resize also makes the buffer usable again after AdoptFile has moved it into an upload.
  buffer.resize(size);
  std::size_t done = 0;
  while (done < size) {
    // One pread may return less than asked: if 6 of 10 bytes arrive, the next call asks for 4 at
    // offset + 6.
    const ssize_t got =
        ::pread(fd, buffer.data() + done, size - done, static_cast<off_t>(offset + done));
    // An interrupted call transferred nothing, so the same range is simply asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return KROResultFromErrno(errno);
    if (got == 0) return KRO_E_ZUB_SIZE_MISMATCH;
    done += static_cast<std::size_t>(got);
  }
  return S_OK;
}
}  // namespace

KROZUBS3StoreBackend::KROZUBS3StoreBackend(std::shared_ptr<const KROZUBS3Connection> connection)
    : _connection(std::move(connection)) {}

HRESULT KROZUBS3StoreBackend::Open(std::string_view url, const KROZUBS3Credentials& credentials,
                                   std::unique_ptr<KROZUBStoreBackend>& backend) {
  backend.reset();
  return KROGuard([&]() -> HRESULT {
    KROZUBS3StoreUrl parsed;
    const HRESULT hr = KROZUBS3StoreUrl::Parse(url, parsed);
    if (FAILED(hr)) return hr;
    backend.reset(new KROZUBS3StoreBackend(
        std::make_shared<const KROZUBS3Connection>(std::move(parsed), credentials)));
    return S_OK;
  });
}

HRESULT KROZUBS3StoreBackend::RemoveLeftovers(std::string_view url,
                                              const KROZUBS3Credentials& credentials,
                                              std::chrono::system_clock::time_point begunBefore,
                                              KROZUBS3Swept& swept) {
  // Reset before the URL is parsed, so a refused URL does not leave the counts of an earlier
  // sweep.
  swept = KROZUBS3Swept();
  return KROGuard([&]() -> HRESULT {
    KROZUBS3StoreUrl parsed;
    const HRESULT hr = KROZUBS3StoreUrl::Parse(url, parsed);
    if (FAILED(hr)) return hr;
    // This connection lives on the stack for the one sweep and is not shared with a backend.
    const KROZUBS3Connection connection(std::move(parsed), credentials);
    return KROZUBS3LeftoverSweep::Run(connection, begunBefore, swept);
  });
}

HRESULT KROZUBS3StoreBackend::BeginPut(const KROUnicodeString& name,
                                       const KROZUBStreamInfo* expected,
                                       std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  // A length known beforehand is checked before a writer exists, so an impossible one is refused
  // before any byte is accepted. Without expected there is nothing to check yet.
  if (expected != nullptr) {
    const HRESULT fits = KROZUBS3MultipartUpload::CheckLength(
        "Storing", name, _connection->StoreName(), expected->size);
    if (FAILED(fits)) return fits;
  }
  return KROGuard([&]() -> HRESULT {
    // The null last argument means no batch; KROZUBS3StoreBatch::BeginPut passes itself there.
    writer = std::make_unique<KROZUBS3StreamWriter>(_connection, name, expected, nullptr);
    return S_OK;
  });
}

HRESULT KROZUBS3StoreBackend::BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) {
  batch.reset();
  return KROGuard([&]() -> HRESULT {
    batch = std::make_unique<KROZUBS3StoreBatch>(_connection);
    return S_OK;
  });
}

// Reads the file once to send it, and once before that if info carries no MD5. Every failure
// returns before the unlink at the end, so the staged file stays in place unless its bytes were
// stored.
HRESULT KROZUBS3StoreBackend::AdoptFile(const KROUnicodeString& name,
                                        const std::string& stagingRoot,
                                        std::string_view relativePath,
                                        const KROZUBStreamInfo& info) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  return KROGuard([&]() -> HRESULT {
    KROZUBStagedFile staged;
    HRESULT hr = staged.Open(stagingRoot, relativePath);
    if (FAILED(hr)) return hr;
    // With a second hard link the bytes would stay reachable under another name after the unlink
    // below, so such a file is refused.
    if (staged.Status().st_nlink != 1) return E_INVALIDARG;
    if (static_cast<std::uint64_t>(staged.Status().st_size) != info.size) {
      return KRO_E_ZUB_SIZE_MISMATCH;
    }
    hr =
        KROZUBS3MultipartUpload::CheckLength("Adopting", name, _connection->StoreName(), info.size);
    if (FAILED(hr)) return hr;
    KROZUBStreamInfo record = info;
    // The default digest counts as "not given". The one computed here then goes into the record,
    // and the comparison further down shows whether the file changed between the two reads.
    if (record.md5 == KROMD5::DEFAULT_KROMD5) {
      hr = KROMD5Builder::Digest(staged.File().Get(), record.md5);
      if (FAILED(hr)) return hr;
    }
    // The bytes are read once more to be sent, each part checked by the service against
    // its MD5 and the whole against the record, so a file changed meanwhile is refused.
    const int fd = staged.File().Get();
    const std::string key = _connection->KeyOf(name.str());
    KROMD5Builder sent;
    KROMD5 sentDigest;
    std::vector<char> buffer;
    constexpr std::size_t kPart = KROZUBS3StreamWriter::kPartSize;
    // A file of exactly kPart bytes still goes in one request, and so does an empty one, for which
    // ReadAt returns S_OK without reading.
    if (record.size <= kPart) {
      hr = ReadAt(fd, 0, static_cast<std::size_t>(record.size), buffer);
      if (SUCCEEDED(hr)) hr = sent.Update(buffer.data(), buffer.size());
      if (SUCCEEDED(hr)) hr = sent.Finish(sentDigest);
      if (FAILED(hr)) return hr;
      // The whole content is in memory here, so a mismatch is found before anything is sent.
      if (!(sentDigest == record.md5)) return KRO_E_ZUB_CHECKSUM_MISMATCH;
      hr = KROZUBS3WholePut::Put(*_connection, key, buffer.data(), buffer.size(), record,
                                 "Adopting", name);
    } else {
      KROZUBS3MultipartUpload upload(_connection, key, name);
      hr = upload.Begin(&record);
      for (std::uint64_t at = 0; SUCCEEDED(hr) && at < record.size; at += kPart) {
        // The last part takes what is left: with parts of 8, a file of 20 bytes goes as 8, 8 and
        // 4.
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPart, record.size - at));
        hr = ReadAt(fd, at, size, buffer);
        // The digest must take the bytes before SendPart, which is handed the buffer by move.
        if (SUCCEEDED(hr)) hr = sent.Update(buffer.data(), buffer.size());
        if (SUCCEEDED(hr)) hr = upload.SendPart(std::move(buffer));
      }
      if (SUCCEEDED(hr)) hr = sent.Finish(sentDigest);
      // The digest is known only once the last part has been handed over. Complete is skipped on a
      // mismatch, so the parts already sent do not become an object under the name.
      if (SUCCEEDED(hr) && !(sentDigest == record.md5)) hr = KRO_E_ZUB_CHECKSUM_MISMATCH;
      if (SUCCEEDED(hr)) hr = upload.Complete();
    }
    if (FAILED(hr)) return hr;
    // Stored: the staged file goes, if it is still the one that was sent.
    struct stat now {};
    // Inode and device are compared without following a symlink, so a different file that has
    // taken the name is left alone. The stream is already stored, so a failed lookup or unlink
    // does not change the result.
    if (::fstatat(staged.Folder(), staged.Name().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == staged.Status().st_ino && now.st_dev == staged.Status().st_dev) {
      ::unlinkat(staged.Folder(), staged.Name().c_str(), 0);
    }
    return S_OK;
  });
}

HRESULT KROZUBS3StoreBackend::Get(const KROUnicodeString& name,
                                  std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  return KROZUBS3StreamReader::Open(_connection, name, reader);
}

HRESULT KROZUBS3StoreBackend::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  return KROZUBS3Describer(*_connection).One(name, info);
}

HRESULT KROZUBS3StoreBackend::StatMany(std::span<const KROUnicodeString> names,
                                       std::span<KROZUBStatResult> entries) {
  return KROZUBS3Describer(*_connection).Many(names, entries);
}

HRESULT KROZUBS3StoreBackend::Remove(const KROUnicodeString& name) {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  return KROZUBS3StreamRemoval::Remove(*_connection, name);
}

// Streams are objects in a bucket, not local files, so the same default string comes back for
// every name.
KROUnicodeString KROZUBS3StoreBackend::LocalPath(const KROUnicodeString&) const {
  return KROUnicodeString();
}
