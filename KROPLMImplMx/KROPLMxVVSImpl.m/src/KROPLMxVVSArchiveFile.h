// KROPLMxVVSArchiveFile: the temporary zip archive a download sink creates when the
// file-server client sends a zipped bundle instead of a single stream.
#pragma once

#include <functional>

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMxVVSArchiveFile {
 public:
  KROPLMxVVSArchiveFile() = delete;

  // Makes the path temporaryDirectory + "\" + <unique name> + ".zip", hands it to record
  // (before anything is created, so that the caller lists it even when the creation
  // fails; record may take a lock), then creates a file lock bytes on it, not yet opened.
  // The unique name is an owner-tagged KROTempName ("kro-archive-<owner tag>"): the
  // archive is registered as a temporary of the process (KROTempRegistry; the extraction
  // forgets it when it deletes the archive), and the first archive of a process in a
  // folder sweeps that folder of the archives dead processes left (KROTempSweep).
  // On S_OK oLockBytes holds one reference for the caller; on failure it is null:
  // E_FAIL when the path is not valid text for a file name (not UTF-8, or holding NUL),
  // otherwise KROCreateFileILockBytes2's code. Thread-safe as long as record is.
  static HRESULT Create(const KROUnicodeString& temporaryDirectory,
                        const std::function<void(const KROUnicodeString&)>& record,
                        KROILockBytes2*& oLockBytes);
};
