#include "KROPLMxTicketServices.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "KROExceptionResult.h"
#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreCatalog.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBStoreService.h"
#include "KROZUBStoreSettings.h"
#include "KROZUBTicket.h"

namespace {

struct StoreShare {
  const KROPLMxStore* store;
  KROOmxArray<KROVVSUrl> urlsA;
  KROOmxArray<KROVVSUrl> urlsB;
  std::vector<KROUnicodeString> names;
  std::unordered_set<std::string> seen;
};

// The store of pair i of a request, given the marshalled name of its first URL.
using Placement = std::function<HRESULT(int index, const KROUnicodeString& name, const KROPLMxStore*& store)>;

// One item per store that place chooses, in the order of each store's first pair; the
// item's arrays hold its pairs in request order, and its ticket allows operation on
// exactly their names. items is only appended to when every pair was placed and every
// ticket issued.
HRESULT GroupByStore(const KROOmxArray<KROVVSUrl>& urlsA, const KROOmxArray<KROVVSUrl>& urlsB,
                     KROZUBOperation operation, const Placement& place,
                     KROOmxList<KROPLMxVVSURLsPerStoreItem>& items) {
  std::vector<StoreShare> shares;
  for (int i = 1; i <= urlsA.Size(); ++i) {
    KROUnicodeString scratch1, name, scratch2;
    if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(urlsA[i].GetBody(), scratch1, name, scratch2))) {
      return E_FAIL;
    }
    const KROPLMxStore* store = nullptr;
    if (FAILED(place(i, name, store)) || store == nullptr) return E_FAIL;
    StoreShare* share = nullptr;
    for (StoreShare& existing : shares) {
      if (existing.store == store) share = &existing;
    }
    if (share == nullptr) share = &shares.emplace_back(StoreShare{store, {}, {}, {}, {}});
    share->urlsA.Append(urlsA[i]);
    share->urlsB.Append(urlsB[i]);
    if (share->seen.insert(name.str()).second) share->names.push_back(name);
  }

  KROZUBStoreSettings settings;
  std::string problem;
  if (const HRESULT hr = KROZUBStoreSettings::Read(settings, problem); FAILED(hr)) return hr;
  const std::int64_t expiresAt = static_cast<std::int64_t>(std::time(nullptr)) + settings.ticketLifetimeSeconds;
  KROOmxList<KROPLMxVVSURLsPerStoreItem> made;
  for (const StoreShare& share : shares) {
    std::string secret;
    if (FAILED(KROZUBStoreSecrets::Get(share.store->name, share.store->embedded, secret))) {
      return E_FAIL;
    }
    KROUnicodeString ticket = KROZUBTicket::Issue(share.store->name, secret, share.store->actionUrl,
                                                  operation, share.names, expiresAt);
    secret.assign(secret.size(), '\0');
    if (ticket.IsEmpty()) return E_FAIL;
    made.Append(KROPLMxVVSURLsPerStoreItem(share.store->name, std::move(ticket), share.store->actionUrl,
                                           share.urlsA, share.urlsB));
  }
  items.Append(made);
  return S_OK;
}

// Which stores hold which streams, asking each store's service (opened once) for the
// stream's metadata.
class StreamFinder {
 public:
  explicit StreamFinder(const std::vector<KROPLMxStore>& stores) : _stores(stores) {}

  // The placement rule's store of url among the stores of the kind, unless it lacks the
  // stream name and another store of the kind holds it (the first in catalog order).
  HRESULT Find(const KROVVSUrl& url, const KROUnicodeString& name, bool largeFile,
               const KROPLMxStore*& store) {
    const KROPLMxStore* placed = nullptr;
    if (FAILED(KROPLMxStoreCatalog::StoreOf(_stores, url, largeFile, placed))) return E_FAIL;
    if (Holds(*placed, name)) {
      store = placed;
      return S_OK;
    }
    for (const KROPLMxStore& candidate : _stores) {
      if (candidate.largeFile == largeFile && &candidate != placed && Holds(candidate, name)) {
        store = &candidate;
        return S_OK;
      }
    }
    store = placed;
    return S_OK;
  }

 private:
  bool Holds(const KROPLMxStore& store, const KROUnicodeString& name) {
    KROZUBStoreService* service = nullptr;
    for (auto& open : _open) {
      if (open.first == &store) service = open.second.get();
    }
    if (service == nullptr) {
      std::unique_ptr<KROZUBStoreService> opened;
      if (FAILED(KROZUBStoreService::Open(store.actionUrl, opened))) return false;
      service = _open.emplace_back(&store, std::move(opened)).second.get();
    }
    KROZUBStreamInfo info;
    return SUCCEEDED(service->Stat(name, info));
  }

  const std::vector<KROPLMxStore>& _stores;
  std::vector<std::pair<const KROPLMxStore*, std::unique_ptr<KROZUBStoreService>>> _open;
};

}  // namespace

HRESULT KROPLMxTicketServices::GetVVSURLsPerStore(const KROOmxArray<KROVVSUrl>& urls,
                                                  KROOmxList<KROPLMxVVSURLsPerStoreItem>& items) {
  try {
    if (urls.IsEmpty()) return S_OK;
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;  // callers are told E_FAIL only, as the contract says
    if (FAILED(KROPLMxStoreCatalog::Load(stores, error))) return E_FAIL;
    const Placement place = [&](int i, const KROUnicodeString&, const KROPLMxStore*& store) {
      return KROPLMxStoreCatalog::StoreOf(stores, urls[i], store);
    };
    return GroupByStore(urls, urls, KROZUBOperation::Checkin, place, items);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(
    const KROOmxArray<KROVVSUrl>& sources, const KROOmxArray<KROVVSUrl>& targets,
    KROOmxList<KROPLMxVVSURLsPerStoreItem>& items, bool /*forVault*/) {
  try {
    if (sources.Size() != targets.Size()) return E_FAIL;
    if (sources.IsEmpty()) return S_OK;
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;  // callers are told E_FAIL only, as the contract says
    if (FAILED(KROPLMxStoreCatalog::Load(stores, error))) return E_FAIL;
    StreamFinder finder(stores);
    const Placement place = [&](int i, const KROUnicodeString& name, const KROPLMxStore*& store) {
      // The target tells the kind: a large file is downloaded from a large-file store.
      return finder.Find(sources[i], name, KROPLMxStoreCatalog::IsLargeFileUrl(targets[i]), store);
    };
    return GroupByStore(sources, targets, KROZUBOperation::Checkout, place, items);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
