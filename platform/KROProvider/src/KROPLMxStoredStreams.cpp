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
  const KROPLMxStore* store = nullptr;
  if (FAILED(KROPLMxStoreCatalog::StoreOf(_stores, url, store))) return false;
  KROUnicodeString scratch1, name, scratch2;
  if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, name, scratch2))) {
    return false;
  }
  KROZUBStoreService* service = ServiceOf(*store);
  if (service == nullptr) return false;
  Location found;
  found.storeName = store->name;
  found.localPath = service->LocalPath(name);
  KROZUBStreamInfo info;
  if (SUCCEEDED(service->Stat(name, info))) {
    found.stored = true;
    found.size = info.size;
  }
  where = std::move(found);
  return true;
}
