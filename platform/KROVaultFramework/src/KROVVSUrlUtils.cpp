#include "KROVVSUrlUtils.h"

#include <new>

HRESULT KROVVSUrlUtils::FromNativeFilePathToUrl(const KROUnicodeString& path, KROVVSUrl& url) {
  if (path.IsEmpty()) return E_INVALIDARG;
  try {
    url = KROVVSUrl::FromFilePath(path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT KROVVSUrlUtils::FromUrlToNativeFilePath(const KROVVSUrl& url, KROUnicodeString& path) {
  if (!url.IsFileUrl() || url.GetBody().IsEmpty()) return E_INVALIDARG;
  try {
    path = url.GetBody();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
