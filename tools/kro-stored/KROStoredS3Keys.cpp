#include "KROStoredS3Keys.h"

#include <map>
#include <memory>
#include <mutex>

#include "KROExceptionResult.h"
#include "KROZUBS3StoreBackend.h"
#include "KROZUBStoreBackendRegistry.h"

namespace {
std::mutex keysLock;

std::map<std::string, KROZUBS3Credentials>& Keys() {
  static auto* keys = new std::map<std::string, KROZUBS3Credentials>();  // lives as the process
  return *keys;
}

HRESULT OpenS3(const KROUnicodeString& url, std::unique_ptr<KROZUBStoreBackend>& backend) {
  KROZUBS3Credentials credentials;
  {
    const std::lock_guard<std::mutex> hold(keysLock);
    const auto found = Keys().find(url.str());
    if (found == Keys().end()) return E_INVALIDARG;  // a store without "s3Keys"
    credentials = found->second;
  }
  return KROZUBS3StoreBackend::Open(url.view(), credentials, backend);
}
}  // namespace

HRESULT KROStoredS3Keys::Remember(const std::string& backendUrl,
                                  const KROZUBS3Credentials& credentials) {
  static const HRESULT registered = KROZUBStoreBackendRegistry::Register("s3", &OpenS3);
  if (FAILED(registered)) return registered == E_OUTOFMEMORY ? registered : E_FAIL;
  return KROGuard([&]() -> HRESULT {
    const std::lock_guard<std::mutex> hold(keysLock);
    Keys()[backendUrl] = credentials;
    return S_OK;
  });
}
