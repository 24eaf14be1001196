// KROPLMxVVSCaptureStagedFile: a capture file written under a temporary name beside its
// final path, so that a failed capture never leaves a partial file under the final name.
//
// The temporary name is the final path plus ".<process id>.<sequence>.part", unique
// within the process and across processes sharing a directory. Until Commit succeeds,
// the destructor deletes the temporary file (when there is one). One owner, one thread.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMxVVSCaptureStagedFile {
 public:
  // Only builds the temporary name; touches no file. Throws std::bad_alloc.
  explicit KROPLMxVVSCaptureStagedFile(const KROUnicodeString& finalPath);
  ~KROPLMxVVSCaptureStagedFile();
  KROPLMxVVSCaptureStagedFile(const KROPLMxVVSCaptureStagedFile&) = delete;
  KROPLMxVVSCaptureStagedFile& operator=(const KROPLMxVVSCaptureStagedFile&) = delete;

  // Where the content is to be written.
  const KROUnicodeString& TempPath() const { return _tempPath; }
  // Moves the written temporary file to the final path, replacing what was there.
  // S_OK; E_FAIL when the move is refused, E_OUTOFMEMORY (the temporary file is then
  // deleted by the destructor and the final path left as it was).
  HRESULT Commit();

 private:
  KROUnicodeString _finalPath;
  KROUnicodeString _tempPath;
  bool _committed = false;
};
