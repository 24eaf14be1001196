// KROZUBLocalStreamWriter: one new stream of the local store, written to a hidden
// temporary file of the store directory and renamed into place by Commit.
//
// The MD5 is computed on the way, beside the writes once the stream outgrows one chunk
// (KROMD5Pipeline), so that a large stream takes the time of the slower of the two, not
// their sum. Commit, in order: checks the byte count and that MD5, syncs the
// file, puts it and its record in place (KROZUBLocalStreamMeta::Place: the record first,
// then an atomic rename over <dir>/<name>, so readers see the old stream or the new one)
// and syncs the directory. A writer of
// a batch stops after the checks: it closes the file and hands it to the batch, which
// does the rest for all its streams at once. Any failure, or destruction before Commit,
// removes the temporary file. While the bytes come, their write to the device is started
// every few megabytes, so that the final sync does not wait for all of them at once.
// Not thread-safe.
#pragma once

#include <string>

#include "KROFileDescriptor.h"
#include "KROMD5Pipeline.h"
#include "KROZUBStoreBackend.h"

class KROZUBLocalStoreBatch;

class KROZUBLocalStreamWriter final : public KROZUBStreamWriter {
 public:
  // file is open on the empty temporary file at temporaryPath; batch (not owned, may be
  // null) is the batch the stream joins.
  KROZUBLocalStreamWriter(std::string directory, std::string name, KROFileDescriptor file,
                          std::string temporaryPath, KROZUBLocalStoreBatch* batch);
  ~KROZUBLocalStreamWriter() override;

  HRESULT Write(const void* data, std::size_t size) override;
  using KROZUBStreamWriter::Commit;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  HRESULT Fail(HRESULT hr);
  HRESULT Publish(const KROZUBStreamInfo& info);
  HRESULT HandOver(const KROZUBStreamInfo& info);

  std::string _directory;
  std::string _name;
  KROFileDescriptor _file;
  std::string _temporaryPath;
  KROZUBLocalStoreBatch* _batch;
  KROMD5Pipeline _md5;  // hashes beside the writes
  std::uint64_t _written = 0;
  std::uint64_t _writebackStarted = 0;  // bytes whose write to the device was started
  HRESULT _failure = S_OK;
  bool _done = false;  // committed, or failed and cleaned up
};
