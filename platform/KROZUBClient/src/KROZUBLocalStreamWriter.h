// KROZUBLocalStreamWriter: one new stream of the local store, written to a hidden
// temporary file of the store directory and renamed into place by Commit.
//
// Commit, in order: checks the byte count and the MD5 computed on the way, syncs the
// file, renames it over <dir>/<name> (atomic: readers see the old stream or the new one),
// writes the stream's record (KROZUBLocalStreamMeta) and syncs the directory. Any
// failure, or destruction before Commit, removes the temporary file. Not thread-safe.
#pragma once

#include <string>

#include "KROZUBFileDescriptor.h"
#include "KROZUBStoreBackend.h"
#include "KROZUBStoreMd5.h"

class KROZUBLocalStreamWriter final : public KROZUBStreamWriter {
 public:
  // file is open on the empty temporary file at temporaryPath.
  KROZUBLocalStreamWriter(std::string directory, std::string name, KROZUBFileDescriptor file,
                          std::string temporaryPath);
  ~KROZUBLocalStreamWriter() override;

  HRESULT Write(const void* data, std::size_t size) override;
  HRESULT Commit(const KROZUBStreamInfo& info) override;

 private:
  HRESULT Fail(HRESULT hr);
  HRESULT Publish(const KROZUBStreamInfo& info);

  std::string _directory;
  std::string _name;
  KROZUBFileDescriptor _file;
  std::string _temporaryPath;
  KROZUBStoreMd5 _md5;
  std::uint64_t _written = 0;
  HRESULT _failure = S_OK;
  bool _done = false;  // committed, or failed and cleaned up
};
