#include "KROVVSUrlAndStreamManager.h"

#include <cstring>

#include "KROFile.h"
#include "KROVVSUrlUtils.h"

namespace {

// What serving one scheme takes. Handlers for schemes served by soft components are
// added to the table below.
struct SchemeHandler {
  const char* scheme;
  HRESULT (*open)(const KROVVSUrl& url, KROVVSURLConnection& connection,
                  KROVVSTransaction* transaction);
  HRESULT (*release)(const KROVVSUrl& url, KROVVSTransaction* transaction);
};

HRESULT OpenFileUrl(const KROVVSUrl& url, KROVVSURLConnection& connection, KROVVSTransaction*) {
  KROUnicodeString path;
  HRESULT hr = KROVVSUrlUtils::FromUrlToNativeFilePath(url, path);
  if (FAILED(hr)) return hr;
  KROILockBytes2* lockBytes = nullptr;
  hr = KROCreateFileILockBytes2(path, &lockBytes, 0);
  if (FAILED(hr)) return hr;
  hr = connection.InitWith(url, lockBytes);
  lockBytes->Release();  // the connection holds its own reference
  return hr;
}

HRESULT ReleaseFileUrl(const KROVVSUrl& url, KROVVSTransaction*) {
  KROUnicodeString path;
  const HRESULT hr = KROVVSUrlUtils::FromUrlToNativeFilePath(url, path);
  if (FAILED(hr)) return hr;
  return KRODeleteFile(path);
}

constexpr SchemeHandler kHandlers[] = {
    {"file", &OpenFileUrl, &ReleaseFileUrl},
};

const SchemeHandler* FindHandler(const KROVVSUrl& url) {
  for (const SchemeHandler& handler : kHandlers) {
    if (std::strcmp(url.GetProtocol().ConvertToChar(), handler.scheme) == 0) return &handler;
  }
  return nullptr;
}

}  // namespace

HRESULT KROVVSUrlAndStreamManager::OpenConnection(const KROVVSUrl& url,
                                                  KROVVSURLConnection& connection,
                                                  KROVVSTransaction* transaction) {
  if (!url.IsSet()) return E_INVALIDARG;
  const SchemeHandler* handler = FindHandler(url);
  if (handler == nullptr) return E_NOTIMPL;
  return handler->open(url, connection, transaction);
}

HRESULT KROVVSUrlAndStreamManager::ReleaseURL(const KROVVSUrl& url,
                                              KROVVSTransaction* transaction) {
  if (!url.IsSet()) return E_INVALIDARG;
  const SchemeHandler* handler = FindHandler(url);
  if (handler == nullptr) return E_NOTIMPL;
  return handler->release(url, transaction);
}
