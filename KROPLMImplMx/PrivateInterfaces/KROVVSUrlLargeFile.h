// KROVVSUrlLargeFile: large-file URLs, whose body
//   LFInfo(<unix working>,<unix staging>,<windows working>,<windows staging>,<relative path>)
// carries the roots as they were when the URL was made and the file's relative path.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

class KROVVSUrlLargeFile {
 public:
  KROVVSUrlLargeFile() = delete;

  // Makes the "largefile" URL of a path relative to the working root. On failure
  // returns the large-file settings' code and leaves url untouched.
  static HRESULT Create(const KROUnicodeString& relativePath, KROVVSUrl& url);
  // Whether the body contains "LFInfo(".
  static bool IsLFInfoExist(const KROVVSUrl& url);
  // Appends the full path (Windows working root joined with the relative path), the
  // root and the relative path, each with "\" separators. E_FAIL (nothing written)
  // when the body is not a complete LFInfo token.
  static HRESULT GetFullPath(KROVVSUrl& url, KROUnicodeString& fullPath,
                             KROUnicodeString& rootDirectory, KROUnicodeString& relativePath);
  // Appends the directory and file-name parts of the full path. unused is not written.
  // S_OK, or E_FAIL when GetFullPath fails.
  static HRESULT GetFileInfo(KROVVSUrl& url, KROUnicodeString& unused,
                             KROUnicodeString& directory, KROUnicodeString& fileName);
};
