/*
 * Takes a stream's bytes into a temporary file and, at Commit, either makes that file the stream
 * or hands it to a batch. Write feeds the same bytes to the hash and to the file; Commit compares
 * the byte count and digest with the caller's, then goes on to Publish or HandOver. The first
 * failure stays in _failure and answers later calls, while _done tells that the temporary file is
 * no longer this object's to remove.
 */
#include "KROZUBLocalStreamWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "KROErrnoResult.h"
#include "KROFileSystem.h"
#include "KROZUBLocalStoreBatch.h"
#include "KROZUBLocalStreamMeta.h"

namespace {
// Large enough that small streams never start a write of their own before the sync.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
}  // namespace

KROZUBLocalStreamWriter::KROZUBLocalStreamWriter(std::string directory, std::string name,
                                                 KROFileDescriptor file, std::string temporaryPath,
                                                 KROZUBLocalStoreBatch* batch)
    : _directory(std::move(directory)),
      _name(std::move(name)),
      _file(std::move(file)),
      _temporaryPath(std::move(temporaryPath)),
      _batch(batch) {}

KROZUBLocalStreamWriter::~KROZUBLocalStreamWriter() {
  if (!_done) {
    _file.Close();
    KROFileSystem::RemoveTemporary(_temporaryPath);
  }
}

// Sets _done so that the destructor does not remove the path a second time. Later calls get hr
// again, not STG_E_INVALIDFUNCTION, because they test _failure first.
HRESULT KROZUBLocalStreamWriter::Fail(HRESULT hr) {
  if (!_done) {
    _file.Close();
    KROFileSystem::RemoveTemporary(_temporaryPath);
    _done = true;
  }
  _failure = hr;
  return hr;
}

HRESULT KROZUBLocalStreamWriter::Write(const void* data, std::size_t size) {
  if (FAILED(_failure)) return _failure;
  if (_done) return STG_E_INVALIDFUNCTION;
  if (size == 0) return S_OK;
  HRESULT hr = _md5.Update(data, size);
  if (SUCCEEDED(hr)) hr = _file.WriteAll(data, size);
  if (FAILED(hr)) return Fail(hr);
  _written += size;
  // With two writes of 5 MiB the first stays below the step; the second makes 10 MiB, so the range
  // of 10 MiB from offset 0 is started and the next start comes at 18 MiB or later.
  if (_written - _writebackStarted >= kWritebackStep) {
    KROFileSystem::StartWriteback(_file.Get(), _writebackStarted, _written - _writebackStarted);
    _writebackStarted = _written;
  }
  return S_OK;
}

HRESULT KROZUBLocalStreamWriter::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_failure)) return _failure;
  if (_done) return STG_E_INVALIDFUNCTION;
  if (_written != info.size) return Fail(KRO_E_ZUB_SIZE_MISMATCH);
  KROZUBStreamInfo computed{_written, KROMD5()};
  HRESULT hr = _md5.Finish(computed.md5);
  if (FAILED(hr)) return Fail(hr);
  // Filled before the digests are compared, so that on a checksum mismatch the caller still learns
  // what the bytes hashed to.
  stored = computed;
  if (!(info.md5 == KROMD5::DEFAULT_KROMD5) && !(info.md5 == computed.md5)) {
    return Fail(KRO_E_ZUB_CHECKSUM_MISMATCH);
  }
  return _batch ? HandOver(computed) : Publish(computed);
}

HRESULT KROZUBLocalStreamWriter::HandOver(const KROZUBStreamInfo& info) {
  struct stat status {};
  HRESULT hr = ::fstat(_file.Get(), &status) == 0 ? S_OK : KROResultFromErrno(errno);
  if (SUCCEEDED(hr)) hr = _file.Close();
  if (FAILED(hr)) return Fail(hr);
  try {
    _batch->Queue(_name, _temporaryPath, status, info);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY);
  }
  _done = true;  // the temporary file is the batch's now
  return S_OK;
}

HRESULT KROZUBLocalStreamWriter::Publish(const KROZUBStreamInfo& info) {
  HRESULT hr = _file.Sync();
  struct stat status {};
  // The inode is read through the descriptor, so this must come before Close; Place needs it for
  // the pending record.
  if (SUCCEEDED(hr) && ::fstat(_file.Get(), &status) != 0) hr = KROResultFromErrno(errno);
  if (SUCCEEDED(hr)) hr = _file.Close();
  if (SUCCEEDED(hr)) {
    hr = KROZUBLocalStreamMeta(_directory)
             .Place(_temporaryPath, _name, static_cast<std::uint64_t>(status.st_ino), info);
  }
  if (FAILED(hr)) return Fail(hr);
  _done = true;  // the temporary file is the stream now
  hr = KROFileSystem::SyncDirectory(_directory);
  // The name already holds the stream, so Fail and its removal do not apply; the error is only
  // kept for later calls.
  if (FAILED(hr)) _failure = hr;
  return hr;
}
