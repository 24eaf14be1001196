/*
 * Pairs a URL with one counted reference on its lock bytes.
 */
#include "KROVVSURLConnection.h"

#include "KROExceptionResult.h"

KROVVSURLConnection::~KROVVSURLConnection() {
  if (_lockBytes) _lockBytes->Release();
}

HRESULT KROVVSURLConnection::InitWith(const KROVVSUrl& url, KROILockBytes2* lockBytes) {
  if (!lockBytes) return E_INVALIDARG;
  try {
    _url = url;
  } catch (...) {
    return KROResultFromCaughtException();
  }
  // AddRef comes before Release, so that passing the lock bytes already held cannot destroy them
  // in between.
  lockBytes->AddRef();
  if (_lockBytes) _lockBytes->Release();
  _lockBytes = lockBytes;
  return S_OK;
}

HRESULT KROVVSURLConnection::GetILockBytes2(KROILockBytes2*& lockBytes) const {
  lockBytes = _lockBytes;
  if (!_lockBytes) return E_FAIL;
  // The caller gets a reference of its own and must release it.
  _lockBytes->AddRef();
  return S_OK;
}
