// KROVVSUrlUtils: file URLs for native paths, and back.
//
// A file URL has protocol "file", no second key, and the path exactly as given as its
// body (no normalisation, no escaping), so that the round trip gives the same text.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSUrlUtils {
 public:
  // The file URL of a native path (url replaced), and back (path replaced).
  // E_INVALIDARG for an empty path, or a URL that is not a file URL or has an empty
  // body; the output is untouched then. E_OUTOFMEMORY when the copy cannot be made.
  static HRESULT FromNativeFilePathToUrl(const KROUnicodeString& path, KROVVSUrl& url);
  static HRESULT FromUrlToNativeFilePath(const KROVVSUrl& url, KROUnicodeString& path);
};
