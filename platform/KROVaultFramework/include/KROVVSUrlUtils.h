// KROVVSUrlUtils: file URLs for native paths, and back.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

class KROVVSUrlUtils {
 public:
  // The file URL of a native path, and back. E_INVALIDARG for an empty path or a URL that
  // is not a file URL (output untouched).
  static HRESULT FromNativeFilePathToUrl(const KROUnicodeString& path, KROVVSUrl& url);
  static HRESULT FromUrlToNativeFilePath(const KROVVSUrl& url, KROUnicodeString& path);
};
