// KROPLMxVVSCaptureStreamCopy: copies the stream behind a vault URL into a local file,
// for the capture services. Static functions only; safe on any thread as long as two
// copies do not target the same path.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

class KROPLMxVVSCaptureStreamCopy {
 public:
  KROPLMxVVSCaptureStreamCopy() = delete;

  // The size of each read and write: the stream never sits whole in memory.
  static constexpr unsigned long kChunkBytes = 64 * 1024;

  // Reads source's stream (opened read-only through the framework's connection) chunk
  // by chunk into a staged file beside path, which then replaces path. S_OK; on failure
  // path is left as it was and the code of the step that failed is returned: the
  // connection or its lock bytes (E_NOTIMPL for a scheme no one serves, a missing file's
  // STG_E_FILENOTFOUND), a read, a write (STG_E_MEDIUMFULL when fewer bytes were
  // written), a close, the final move (E_FAIL); E_OUTOFMEMORY.
  static HRESULT Copy(const KROVVSUrl& source, const KROUnicodeString& path);
};
