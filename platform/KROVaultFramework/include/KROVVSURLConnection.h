// KROVVSURLConnection: the connection the framework fills when it opens a URL.
#pragma once

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSURLConnection {
 public:
  KROVVSURLConnection() = default;
  KROVVSURLConnection(const KROVVSURLConnection&) = delete;
  KROVVSURLConnection& operator=(const KROVVSURLConnection&) = delete;
  ~KROVVSURLConnection();

  // Binds the connection to the URL's stream; the connection takes its own reference on
  // the lock bytes (and drops the one it held before). E_INVALIDARG for null.
  HRESULT InitWith(const KROVVSUrl& url, KROILockBytes2* lockBytes);
  // Hands out the lock bytes with one added reference; E_FAIL when not initialised.
  HRESULT GetILockBytes2(KROILockBytes2*& lockBytes) const;
  const KROVVSUrl& GetUrl() const { return _url; }

 private:
  KROVVSUrl _url;
  KROILockBytes2* _lockBytes = nullptr;
};
