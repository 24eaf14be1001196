// KROVVSUrlLargeFile: large-file URLs, whose body
//   LFInfo(<unix working>,<unix staging>,<windows working>,<windows staging>,<relative path>)
// carries the roots as they were when the URL was made and the file's relative path.
// In the body every "\" stands as "/". The readers look at the body only and read it
// from its first "LFInfo(": four "," and then the first ")", so a "," in the relative
// path is kept and a ")" in it ends it; fields are not escaped, so a root holding ","
// shifts the later fields and nothing detects it.
//
// Static functions only, without state of their own; thread-safe.
#pragma once

#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

class KROPLMXVVSIMPL_EXPORT KROVVSUrlLargeFile {
 public:
  KROVVSUrlLargeFile() = delete;

  // Makes the "largefile" URL (empty second key) of a path relative to the working root,
  // with the process-wide large-file settings (LFRootDirWrapper). On failure returns the
  // settings' code (or E_OUTOFMEMORY) and leaves url untouched.
  static HRESULT Create(const KROUnicodeString& relativePath, KROVVSUrl& url);
  // Whether the body contains "LFInfo(".
  static bool IsLFInfoExist(const KROVVSUrl& url);
  // Appends the full path (Windows working root joined with the relative path by one
  // "\"), the Windows working root and the relative path, each with "\" separators, and
  // traces all fields on the provider's trace channel. E_FAIL, nothing written and
  // nothing traced, when the body is not a complete LFInfo token; E_OUTOFMEMORY with
  // the outputs unchanged if memory runs out.
  static HRESULT GetFullPath(KROVVSUrl& url, KROUnicodeString& fullPath,
                             KROUnicodeString& rootDirectory, KROUnicodeString& relativePath);
  // Appends the directory and file-name parts of the full path (split at its last
  // separator). unused is not written. S_OK, or E_FAIL (nothing written) when
  // GetFullPath fails for any reason.
  static HRESULT GetFileInfo(KROVVSUrl& url, KROUnicodeString& unused, KROUnicodeString& directory,
                             KROUnicodeString& fileName);
};
