/*
 * Removes the streams of a request store by store and reports one result per URL, in request
 * order. The ticket service groups the URLs and supplies a ticket for each store; every group then
 * gets its own connection and at most one RemoveMany call. The positions map ties the groups back
 * to the request and shrinks as URLs are answered. S_OK means that the request was worked through,
 * not that each stream was removed, so callers must read the individual results.
 */
#include "KROPLMxStreamRemoval.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KROExceptionResult.h"
#include "KROOmxList.h"
#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxTicketServices.h"
#include "KROThreadError.h"
#include "KROZUBStoreConnections.h"

HRESULT KROPLMxStreamRemoval::Remove(const KROOmxArray<KROVVSUrl>& urls,
                                     std::vector<KROPLMxRemovalResult>& results) {
  // Cleared first and filled only at the end, so a failure of the whole request leaves no results.
  results.clear();
  try {
    KROOmxList<KROPLMxVVSURLsPerStoreItem> stores;
    if (FAILED(KROPLMxTicketServices::GetVVSURLsForRemovePerStore(urls, stores))) {
      return KROThreadError::Set(
          E_FAIL, KROUnicodeString("the stores of the documents cannot be worked out, or a "
                                   "store issued no ticket (see the store settings)"));
    }
    // Where each URL is in the request, by its text (a URL asked twice is answered twice).
    std::unordered_multimap<std::string, std::size_t> positions;
    // For the URLs A, B, A the map holds A at 0 and 2 and B at 1; the first A met below takes both
    // places, and the second finds none left.
    for (int i = 1; i <= urls.Size(); ++i)
      positions.emplace(urls[i].ToUnicodeString().str(), static_cast<std::size_t>(i - 1));
    std::vector<KROPLMxRemovalResult> made(static_cast<std::size_t>(urls.Size()));
    for (int s = 1; s <= stores.Size(); ++s) {
      KROUnicodeString store, ticket, actionUrl;
      KROOmxArray<KROVVSUrl> held, same;
      stores[s].getValues(store, ticket, actionUrl, held, same);
      std::unique_ptr<KROZUBStoreConnection> connection;
      const HRESULT opened = KROZUBStoreConnections::Open({actionUrl, ticket, {}}, connection);
      const KROUnicodeString openText =
          FAILED(opened) ? KROThreadError::TextFor(opened, KROUnicodeString("store " + store.str()))
                         : KROUnicodeString();
      // The stream names of this store's URLs not answered yet, removed in one call; places[j]:
      // where names[j]'s URL is in the request.
      std::vector<KROUnicodeString> names;
      std::vector<std::vector<std::size_t>> places;
      for (int i = 1; i <= held.Size(); ++i) {
        const auto [first, last] = positions.equal_range(held[i].ToUnicodeString().str());
        if (first == last) continue;  // asked more than once: answered at its first
        std::vector<std::size_t> where;
        for (auto it = first; it != last; ++it) where.push_back(it->second);
        // The places are copied out before this, because erasing invalidates the iterators of the
        // range.
        positions.erase(first, last);
        KROUnicodeString scratch1, name, scratch2;
        KROPLMxRemovalResult outcome;
        outcome.store = store;
        if (FAILED(opened)) {
          // A store that cannot be opened fails only its own URLs; the loop goes on to the other
          // stores.
          outcome.result = opened;
          outcome.text = openText;
        } else if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(held[i].GetBody(), scratch1,
                                                                     name, scratch2))) {
          outcome.text = KROUnicodeString("the URL names no stream");
        } else {
          names.push_back(name);
          places.push_back(std::move(where));
          continue;
        }
        for (std::size_t k : where) made[k] = outcome;
      }
      // Also covers a store that failed to open: no name was collected for it, so the connection
      // is not used below.
      if (names.empty()) continue;
      std::vector<KROZUBRemoveResult> removed;
      const HRESULT asked = connection->RemoveMany(names, removed);
      const KROUnicodeString askedText =
          FAILED(asked) ? KROThreadError::TextFor(asked, KROUnicodeString("store " + store.str()))
                        : KROUnicodeString();
      for (std::size_t j = 0; j < names.size(); ++j) {
        KROPLMxRemovalResult outcome;
        outcome.store = store;
        // A failed call gives every name of this store the same code and text; removed is read
        // only after success, with entry j belonging to names[j].
        outcome.result = FAILED(asked) ? asked : removed[j].result;
        if (FAILED(outcome.result)) outcome.text = FAILED(asked) ? askedText : removed[j].text;
        for (std::size_t k : places[j]) made[k] = outcome;
      }
    }
    results = std::move(made);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}
