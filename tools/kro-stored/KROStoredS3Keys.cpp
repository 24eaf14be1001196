/*
 * Keeps one process-wide map from backend URL to S3 key pair, behind one lock, and opens stores
 * through it. Remember must run for a URL before OpenS3 or RemoveLeftovers can use it: both look
 * the pair up by the exact URL string and answer E_INVALIDARG when there is none. KeysOf copies
 * the pair out, so the S3 calls run without the lock.
 */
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

// The pair remembered for url; false for a store without "s3Keys". Throws std::bad_alloc.
bool KeysOf(const std::string& url, KROZUBS3Credentials& credentials) {
  const std::lock_guard<std::mutex> hold(keysLock);
  const auto found = Keys().find(url);
  if (found == Keys().end()) return false;
  credentials = found->second;
  return true;
}

HRESULT OpenS3(const KROUnicodeString& url, std::unique_ptr<KROZUBStoreBackend>& backend) {
  return KROGuard([&]() -> HRESULT {
    KROZUBS3Credentials credentials;
    if (!KeysOf(url.str(), credentials)) return E_INVALIDARG;
    return KROZUBS3StoreBackend::Open(url.view(), credentials, backend);
  });
}
}  // namespace

HRESULT KROStoredS3Keys::Remember(const std::string& backendUrl,
                                  const KROZUBS3Credentials& credentials) {
  // A function-local static registers once even with concurrent callers, and its result is kept: a
  // failure answers each later call too, before a pair is stored.
  static const HRESULT registered = KROZUBStoreBackendRegistry::Register("s3", &OpenS3);
  if (FAILED(registered)) return registered == E_OUTOFMEMORY ? registered : E_FAIL;
  return KROGuard([&]() -> HRESULT {
    const std::lock_guard<std::mutex> hold(keysLock);
    Keys()[backendUrl] = credentials;
    return S_OK;
  });
}

bool KROStoredS3Keys::IsS3(const std::string& backendUrl) {
  // Searching backwards from position 0 can match only at the start, so this is a plain prefix
  // test.
  return backendUrl.rfind("s3:", 0) == 0;
}

HRESULT KROStoredS3Keys::RemoveLeftovers(const std::string& backendUrl,
                                         std::chrono::system_clock::time_point begunBefore,
                                         KROZUBS3Swept& swept) {
  swept = KROZUBS3Swept();
  return KROGuard([&]() -> HRESULT {
    KROZUBS3Credentials credentials;
    if (!KeysOf(backendUrl, credentials)) return E_INVALIDARG;
    return KROZUBS3StoreBackend::RemoveLeftovers(backendUrl, credentials, begunBefore, swept);
  });
}
