/*
 * Translates between native paths and file URLs by moving the path unchanged into or out of the
 * URL's body.
 */
#include "KROVVSUrlUtils.h"

#include "KROExceptionResult.h"

HRESULT KROVVSUrlUtils::FromNativeFilePathToUrl(const KROUnicodeString& path, KROVVSUrl& url) {
  if (path.IsEmpty()) return E_INVALIDARG;
  try {
    url = KROVVSUrl::FromFilePath(path);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}

HRESULT KROVVSUrlUtils::FromUrlToNativeFilePath(const KROVVSUrl& url, KROUnicodeString& path) {
  // Another scheme or an empty body is refused before path is written.
  if (!url.IsFileUrl() || url.GetBody().IsEmpty()) return E_INVALIDARG;
  try {
    path = url.GetBody();
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}
