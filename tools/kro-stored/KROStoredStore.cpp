/*
 * Opens a store for serving and issues its tickets. Open first gets the service for the backend,
 * then builds the KROStoredStore that owns it, with copies of the name, URL and secret that Issue
 * later passes to KROZUBTicket.
 */
#include "KROStoredStore.h"

#include <openssl/crypto.h>

#include "KROExceptionResult.h"
#include "KROZUBTicket.h"

HRESULT KROStoredStore::Open(const KROStoredStoreSettings& settings, const std::string& actionUrl,
                             std::unique_ptr<KROStoredStore>& out) {
  // Cleared first, so out is null after a failure.
  out.reset();
  return KROGuard([&] {
    std::unique_ptr<KROZUBStoreService> service;
    const HRESULT hr = KROZUBStoreService::OpenServed(
        KROUnicodeString(actionUrl), KROUnicodeString(settings.backend),
        KROUnicodeString(settings.name), settings.secret, service, settings.stagingRoot);
    if (FAILED(hr)) return hr;
    out = std::make_unique<KROStoredStore>(settings, actionUrl, std::move(service));
    return S_OK;
  });
}

KROStoredStore::KROStoredStore(const KROStoredStoreSettings& settings, std::string actionUrl,
                               std::unique_ptr<KROZUBStoreService> service)
    : _name(settings.name),
      _actionUrl(std::move(actionUrl)),
      _maxStreamBytes(settings.maxStreamBytes),
      _readsOnWorkers(!settings.backend.starts_with("file:")),
      _secret(settings.secret),
      _service(std::move(service)) {}

// Wipes this object's own copy; the settings wipe theirs.
KROStoredStore::~KROStoredStore() { OPENSSL_cleanse(_secret.data(), _secret.size()); }

std::string KROStoredStore::Issue(KROZUBOperation operation,
                                  const std::vector<KROUnicodeString>& names,
                                  std::int64_t expiresAt) const {
  return KROZUBTicket::Issue(KROUnicodeString(_name), _secret, KROUnicodeString(_actionUrl),
                             operation, names, expiresAt)
      .str();
}
