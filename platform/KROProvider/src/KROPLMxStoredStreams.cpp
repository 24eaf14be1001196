#include "KROPLMxStoredStreams.h"

#include <cstring>

#include "KROPLMQLMarshallingFactory.h"

KROPLMxStoredStreams::KROPLMxStoredStreams() {
  KROUnicodeString error;
  _catalogLoaded = SUCCEEDED(KROPLMxStoreCatalog::Load(_stores, error));
}

KROPLMxStoredStreams::~KROPLMxStoredStreams() = default;

bool KROPLMxStoredStreams::IsVaultUrl(const KROVVSUrl& url) {
  const char* protocol = url.GetProtocol().ConvertToChar();
  return std::strcmp(protocol, "zub") == 0 || std::strcmp(protocol, "plmx") == 0 ||
         std::strcmp(protocol, "largefile") == 0;
}

KROZUBStoreService* KROPLMxStoredStreams::ServiceOf(const KROPLMxStore& store) {
  for (OpenStore& open : _open) {
    if (open.store == &store) return open.service.get();
  }
  std::unique_ptr<KROZUBStoreService> service;
  if (FAILED(KROZUBStoreService::Open(store.actionUrl, service))) return nullptr;
  return _open.emplace_back(OpenStore{&store, std::move(service)}).service.get();
}

bool KROPLMxStoredStreams::Locate(const KROVVSUrl& url, Location& where) {
  if (!_catalogLoaded || !IsVaultUrl(url)) return false;
  const KROPLMxStore* placed = nullptr;
  if (FAILED(KROPLMxStoreCatalog::StoreOf(_stores, url, placed))) return false;
  KROUnicodeString scratch1, name, scratch2;
  if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, name, scratch2))) {
    return false;
  }
  KROZUBStoreService* service = ServiceOf(*placed);
  if (service == nullptr) return false;
  // The placement store first; then the others in catalog order, because a large file
  // is stored under an ordinary vault URL in a large-file store.
  if (Find(*placed, *service, name, where)) return true;
  for (const KROPLMxStore& store : _stores) {
    KROZUBStoreService* other = &store != placed ? ServiceOf(store) : nullptr;
    if (other != nullptr && Find(store, *other, name, where)) return true;
  }
  Location missing;
  missing.storeName = placed->name;
  missing.localPath = service->LocalPath(name);
  where = std::move(missing);
  return true;
}

bool KROPLMxStoredStreams::Find(const KROPLMxStore& store, KROZUBStoreService& service,
                                const KROUnicodeString& name, Location& where) {
  KROZUBStreamInfo info;
  if (FAILED(service.Stat(name, info))) return false;
  Location found;
  found.storeName = store.name;
  found.localPath = service.LocalPath(name);
  found.stored = true;
  found.size = info.size;
  where = std::move(found);
  return true;
}
