#include "KROPLMxTicketServices.h"

#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreCatalog.h"
#include "KROSettingRepository.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBTicket.h"

namespace {
constexpr unsigned int kDefaultLifetimeSeconds = 3600;

std::int64_t TicketLifetime() {
  unsigned int seconds = 0;
  if (KROSettingRepository::GetRepository("Stores")->ReadSetting("TicketLifetimeSeconds", &seconds, 1) == 1 &&
      seconds > 0) {
    return seconds;
  }
  return kDefaultLifetimeSeconds;
}

struct StoreShare {
  const KROPLMxStore* store;
  KROOmxArray<KROVVSUrl> urls;
  std::vector<KROUnicodeString> names;
  std::unordered_set<std::string> seen;
};

}  // namespace

HRESULT KROPLMxTicketServices::GetVVSURLsPerStore(const KROOmxArray<KROVVSUrl>& urls,
                                                  KROOmxList<KROPLMxVVSURLsPerStoreItem>& items) {
  return Group(urls, items, std::nullopt);
}

HRESULT KROPLMxTicketServices::GetVVSURLsPerStore(const KROOmxArray<KROVVSUrl>& urls,
                                                  KROOmxList<KROPLMxVVSURLsPerStoreItem>& items,
                                                  bool largeFile) {
  return Group(urls, items, largeFile);
}

HRESULT KROPLMxTicketServices::Group(const KROOmxArray<KROVVSUrl>& urls,
                                     KROOmxList<KROPLMxVVSURLsPerStoreItem>& items,
                                     std::optional<bool> largeFile) {
  try {
    if (urls.IsEmpty()) return S_OK;
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;  // callers are told E_FAIL only, as the contract says
    if (FAILED(KROPLMxStoreCatalog::Load(stores, error))) return E_FAIL;

    std::vector<StoreShare> shares;
    for (const KROVVSUrl& url : urls) {
      const KROPLMxStore* store = nullptr;
      const HRESULT placed = largeFile ? KROPLMxStoreCatalog::StoreOf(stores, url, *largeFile, store)
                                       : KROPLMxStoreCatalog::StoreOf(stores, url, store);
      if (FAILED(placed)) {
        return E_FAIL;
      }
      KROUnicodeString scratch1, name, scratch2;
      if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, name, scratch2))) {
        return E_FAIL;
      }
      StoreShare* share = nullptr;
      for (StoreShare& existing : shares) {
        if (existing.store == store) share = &existing;
      }
      if (share == nullptr) share = &shares.emplace_back(StoreShare{store, {}, {}, {}});
      share->urls.Append(url);
      if (share->seen.insert(name.str()).second) share->names.push_back(name);
    }

    const std::int64_t expiresAt = static_cast<std::int64_t>(std::time(nullptr)) + TicketLifetime();
    KROOmxList<KROPLMxVVSURLsPerStoreItem> made;
    for (const StoreShare& share : shares) {
      std::string secret;
      if (FAILED(KROZUBStoreSecrets::Get(share.store->name, share.store->embedded, secret))) {
        return E_FAIL;
      }
      KROUnicodeString ticket = KROZUBTicket::Issue(share.store->name, secret, share.store->actionUrl,
                                                    KROZUBOperation::Checkin, share.names, expiresAt);
      secret.assign(secret.size(), '\0');
      if (ticket.IsEmpty()) return E_FAIL;
      made.Append(KROPLMxVVSURLsPerStoreItem(share.store->name, std::move(ticket), share.store->actionUrl,
                                             share.urls, share.urls));
    }
    items.Append(made);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
