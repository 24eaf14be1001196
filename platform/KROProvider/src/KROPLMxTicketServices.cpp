#include "KROPLMxTicketServices.h"

#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "KROExceptionResult.h"
#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreCatalog.h"
#include "KROPLMxStoreLookup.h"
#include "KROZUBTicketIssuers.h"

namespace {

struct StoreShare {
  const KROPLMxStore* store;
  KROOmxArray<KROVVSUrl> urlsA;
  KROOmxArray<KROVVSUrl> urlsB;
  std::vector<KROUnicodeString> names;
  std::unordered_set<std::string> seen;
};

// The marshalled stream name of each URL's body, in order; E_FAIL when one has none.
HRESULT NamesOf(const KROOmxArray<KROVVSUrl>& urls, std::vector<KROUnicodeString>& names) {
  std::vector<KROUnicodeString> result;
  for (int i = 1; i <= urls.Size(); ++i) {
    KROUnicodeString scratch1, name, scratch2;
    if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(urls[i].GetBody(), scratch1, name,
                                                          scratch2))) {
      return E_FAIL;
    }
    result.push_back(std::move(name));
  }
  names = std::move(result);
  return S_OK;
}

// Whether a store other than a query's placement store, of the same kind, may hold its
// stream.
bool AnotherMayHold(const std::vector<KROPLMxStore>& stores,
                    const std::vector<KROPLMxStoreLookup::Query>& queries) {
  bool kinds[2] = {false, false};  // a query of the kind (ordinary, large-file)
  for (const KROPLMxStoreLookup::Query& query : queries) {
    if (query.anyKind && stores.size() > 1) return true;
    kinds[query.placed->largeFile] = true;
  }
  int ofKind[2] = {0, 0};
  for (const KROPLMxStore& store : stores) ++ofKind[store.largeFile];
  return (kinds[0] && ofKind[0] > 1) || (kinds[1] && ofKind[1] > 1);
}

// One item per store of placed (the store of pair i is placed[i - 1], whose stream name
// is names[i - 1]), in the order of each store's first pair; the item's arrays hold its
// pairs in request order, and its ticket, from the store's issuer, allows operation on
// exactly their names for the catalog's ticket lifetime. items is only appended to when
// every ticket was issued.
HRESULT GroupByStore(const KROOmxArray<KROVVSUrl>& urlsA, const KROOmxArray<KROVVSUrl>& urlsB,
                     const std::vector<KROUnicodeString>& names,
                     const std::vector<const KROPLMxStore*>& placed, KROZUBOperation operation,
                     const KROPLMxLoadedCatalog& catalog,
                     KROOmxList<KROPLMxVVSURLsPerStoreItem>& items) {
  std::vector<StoreShare> shares;
  for (int i = 1; i <= urlsA.Size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    StoreShare* share = nullptr;
    for (StoreShare& existing : shares) {
      if (existing.store == placed[at]) share = &existing;
    }
    if (share == nullptr) share = &shares.emplace_back(StoreShare{placed[at], {}, {}, {}, {}});
    share->urlsA.Append(urlsA[i]);
    share->urlsB.Append(urlsB[i]);
    if (share->seen.insert(names[at].str()).second) share->names.push_back(names[at]);
  }

  const std::int64_t expiresAt =
      static_cast<std::int64_t>(std::time(nullptr)) + catalog.ticketLifetimeSeconds;
  KROOmxList<KROPLMxVVSURLsPerStoreItem> made;
  for (const StoreShare& share : shares) {
    const KROPLMxStore& store = *share.store;
    std::shared_ptr<KROZUBTicketIssuer> issuer;
    KROUnicodeString ticket;
    if (FAILED(KROZUBTicketIssuers::For(store.actionUrl, issuer)) ||
        FAILED(issuer->Issue(KROZUBTicketStore{store.name, store.actionUrl, store.embedded},
                             operation, share.names, expiresAt, ticket))) {
      return E_FAIL;
    }
    made.Append(KROPLMxVVSURLsPerStoreItem(store.name, std::move(ticket), store.actionUrl,
                                           share.urlsA, share.urlsB));
  }
  items.Append(made);
  return S_OK;
}

}  // namespace

HRESULT KROPLMxTicketServices::GetVVSURLsPerStore(const KROOmxArray<KROVVSUrl>& urls,
                                                  KROOmxList<KROPLMxVVSURLsPerStoreItem>& items) {
  try {
    if (urls.IsEmpty()) return S_OK;
    KROPLMxLoadedCatalog catalog;
    KROUnicodeString error;  // callers are told E_FAIL only, as the contract says
    if (FAILED(KROPLMxStoreCatalog::Load(catalog, error))) return E_FAIL;
    std::vector<KROUnicodeString> names;
    if (FAILED(NamesOf(urls, names))) return E_FAIL;
    std::vector<const KROPLMxStore*> placed(names.size(), nullptr);
    for (int i = 1; i <= urls.Size(); ++i) {
      if (FAILED(KROPLMxStoreCatalog::StoreOf(catalog.stores, urls[i],
                                              placed[static_cast<std::size_t>(i - 1)]))) {
        return E_FAIL;
      }
    }
    return GroupByStore(urls, urls, names, placed, KROZUBOperation::Checkin, catalog, items);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

namespace {
// The store of each URL (largeFile[i]: the kind its placement store is of): the store of
// that kind that holds its stream, or with anyKind, for a URL that does not say it is a
// large file, of either kind; else the placement rule's store.
HRESULT Locate(const KROPLMxLoadedCatalog& catalog, const KROOmxArray<KROVVSUrl>& urls,
               const std::vector<bool>& largeFile, bool anyKind,
               std::vector<KROUnicodeString>& names, std::vector<const KROPLMxStore*>& placed) {
  if (FAILED(NamesOf(urls, names))) return E_FAIL;
  std::vector<KROPLMxStoreLookup::Query> queries;
  for (int i = 1; i <= urls.Size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    KROPLMxStoreLookup::Query& query = queries.emplace_back();
    query.name = names[at];
    query.anyKind = anyKind && !largeFile[at];
    if (FAILED(
            KROPLMxStoreCatalog::StoreOf(catalog.stores, urls[i], largeFile[at], query.placed))) {
      return E_FAIL;
    }
  }
  placed.clear();
  for (const KROPLMxStoreLookup::Query& query : queries) placed.push_back(query.placed);
  // Where each stream is needs asking only when another store of its kind may hold it:
  // with one store of the kind, that store is the answer whatever it holds.
  if (AnotherMayHold(catalog.stores, queries)) {
    std::vector<KROPLMxStoreLookup::Answer> answers;
    KROPLMxStoreLookup(catalog.stores).Find(queries, answers);
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (answers[i].holder != nullptr) placed[i] = answers[i].holder;
    }
  }
  return S_OK;
}
}  // namespace

HRESULT KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(
    const KROOmxArray<KROVVSUrl>& sources, const KROOmxArray<KROVVSUrl>& targets,
    KROOmxList<KROPLMxVVSURLsPerStoreItem>& items, bool /*forVault*/) {
  try {
    if (sources.Size() != targets.Size()) return E_FAIL;
    if (sources.IsEmpty()) return S_OK;
    KROPLMxLoadedCatalog catalog;
    KROUnicodeString error;  // callers are told E_FAIL only, as the contract says
    if (FAILED(KROPLMxStoreCatalog::Load(catalog, error))) return E_FAIL;
    // The target tells the kind: a large file is downloaded from a large-file store, and
    // only the stores of that kind are asked.
    std::vector<bool> largeFile;
    for (int i = 1; i <= targets.Size(); ++i)
      largeFile.push_back(KROPLMxStoreCatalog::IsLargeFileUrl(targets[i]));
    std::vector<KROUnicodeString> names;
    std::vector<const KROPLMxStore*> placed;
    if (FAILED(Locate(catalog, sources, largeFile, false, names, placed))) return E_FAIL;
    return GroupByStore(sources, targets, names, placed, KROZUBOperation::Checkout, catalog, items);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROPLMxTicketServices::GetVVSURLsForRemovePerStore(
    const KROOmxArray<KROVVSUrl>& urls, KROOmxList<KROPLMxVVSURLsPerStoreItem>& items) {
  try {
    if (urls.IsEmpty()) return S_OK;
    KROPLMxLoadedCatalog catalog;
    KROUnicodeString error;  // callers are told E_FAIL only, as the contract says
    if (FAILED(KROPLMxStoreCatalog::Load(catalog, error))) return E_FAIL;
    // A vault URL does not tell whether its stream went to a large-file store (a large
    // file keeps an ordinary vault URL): every store may hold it.
    std::vector<bool> largeFile;
    for (int i = 1; i <= urls.Size(); ++i)
      largeFile.push_back(KROPLMxStoreCatalog::IsLargeFileUrl(urls[i]));
    std::vector<KROUnicodeString> names;
    std::vector<const KROPLMxStore*> placed;
    if (FAILED(Locate(catalog, urls, largeFile, true, names, placed))) return E_FAIL;
    return GroupByStore(urls, urls, names, placed, KROZUBOperation::Remove, catalog, items);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
