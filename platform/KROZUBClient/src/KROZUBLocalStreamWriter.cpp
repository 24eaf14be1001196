/*
 * Takes the bytes of one stream, counting and hashing them as they are written, and gives the file
 * its name only if Commit finds both as expected. _done says that the temporary file is no longer
 * this object's to remove, and _failure keeps an error so that later calls return it again. Fail
 * sets both, and errors before the rename go through it.
 */
#include "KROZUBLocalStreamWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "KROZUBLocalStreamMeta.h"
#include "KROZUBStoreFiles.h"

KROZUBLocalStreamWriter::KROZUBLocalStreamWriter(std::string directory, std::string name,
                                                 KROZUBFileDescriptor file,
                                                 std::string temporaryPath)
    : _directory(std::move(directory)),
      _name(std::move(name)),
      _file(std::move(file)),
      _temporaryPath(std::move(temporaryPath)) {}

KROZUBLocalStreamWriter::~KROZUBLocalStreamWriter() {
  if (!_done) {
    _file.Close();
    ::unlink(_temporaryPath.c_str());
  }
}

HRESULT KROZUBLocalStreamWriter::Fail(HRESULT hr) {
  if (!_done) {
    _file.Close();
    ::unlink(_temporaryPath.c_str());
    _done = true;
  }
  _failure = hr;
  return hr;
}

HRESULT KROZUBLocalStreamWriter::Write(const void* data, std::size_t size) {
  if (FAILED(_failure)) return _failure;
  if (_done) return STG_E_INVALIDFUNCTION;
  if (size == 0) return S_OK;
  // If the write fails after the hash took the bytes, the two disagree, so the writer is finished
  // and cannot be retried.
  HRESULT hr = _md5.Update(data, size);
  if (SUCCEEDED(hr)) hr = _file.WriteAll(data, size);
  if (FAILED(hr)) return Fail(hr);
  _written += size;
  return S_OK;
}

HRESULT KROZUBLocalStreamWriter::Commit(const KROZUBStreamInfo& info) {
  if (FAILED(_failure)) return _failure;
  if (_done) return STG_E_INVALIDFUNCTION;
  // With 1000 bytes announced and 996 written, this refuses before the digest is finished.
  if (_written != info.size) return Fail(KRO_E_ZUB_SIZE_MISMATCH);
  KROZUBStreamInfo stored{_written, KROMD5()};
  HRESULT hr = _md5.Finish(stored.md5);
  if (FAILED(hr)) return Fail(hr);
  if (!(info.md5 == KROMD5::DEFAULT_KROMD5) && !(info.md5 == stored.md5)) {
    return Fail(KRO_E_ZUB_CHECKSUM_MISMATCH);
  }
  return Publish(stored);
}

HRESULT KROZUBLocalStreamWriter::Publish(const KROZUBStreamInfo& info) {
  HRESULT hr = _file.Sync();
  struct stat status {};
  // Taken after the last write and before Close, because the record must carry the inode and
  // modification time of the finished file.
  if (SUCCEEDED(hr) && ::fstat(_file.Get(), &status) != 0) hr = KROZUBStoreFiles::FromErrno(errno);
  if (SUCCEEDED(hr)) hr = _file.Close();
  const std::string finalPath = _directory + "/" + _name;
  if (SUCCEEDED(hr) && std::rename(_temporaryPath.c_str(), finalPath.c_str()) != 0) {
    hr = KROZUBStoreFiles::FromErrno(errno);
  }
  if (FAILED(hr)) return Fail(hr);
  _done = true;  // the temporary file is the stream now
  // The record only saves a later read of the file (see KROZUBLocalStreamMeta): a
  // failure to write it does not undo a stream that is complete and in place.
  KROZUBLocalStreamMeta::Write(_directory + "/.meta", _directory + "/.meta/" + _name + ".json",
                               KROZUBLocalFileIdentity::Of(status), info);
  hr = KROZUBStoreFiles::SyncDirectory(_directory);
  // Set without Fail: the stream already has its name and stays, yet a second Commit returns this
  // error.
  if (FAILED(hr)) _failure = hr;
  return hr;
}
