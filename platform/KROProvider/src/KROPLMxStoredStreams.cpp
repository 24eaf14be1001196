/*
 * Turns vault URLs into store locations: the constructor loads the catalog, and Locate makes one
 * lookup query per usable URL, runs them together and writes each answer back to its URL's
 * position. The queries and the lookup point into _stores, so that vector must stay unchanged
 * while Locate runs.
 */
#include "KROPLMxStoredStreams.h"

#include <cstring>
#include <utility>

#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxStoreLookup.h"

namespace {

// The store's local file of name; empty when the store keeps none (or cannot say).
KROUnicodeString LocalPathIn(KROZUBStoreConnection* connection, const KROUnicodeString& name) {
  KROUnicodeString path;
  if (connection == nullptr || FAILED(connection->LocalPath(name, path))) return {};
  return path;
}

}  // namespace

KROPLMxStoredStreams::KROPLMxStoredStreams() {
  KROUnicodeString error;
  // A failed load is only remembered, not reported; Locate then builds no queries and returns
  // nullopt for every URL.
  _catalogLoaded = SUCCEEDED(KROPLMxStoreCatalog::Load(_stores, error));
}

KROPLMxStoredStreams::~KROPLMxStoredStreams() = default;

bool KROPLMxStoredStreams::IsVaultUrl(const KROVVSUrl& url) {
  // The comparison is exact, so a protocol in other letter case would not match.
  const char* protocol = url.GetProtocol().ConvertToChar();
  return std::strcmp(protocol, "zub") == 0 || std::strcmp(protocol, "plmx") == 0 ||
         std::strcmp(protocol, "largefile") == 0;
}

void KROPLMxStoredStreams::Locate(const std::vector<const KROVVSUrl*>& urls,
                                  std::vector<std::optional<Location>>& where) {
  std::vector<std::optional<Location>> result(urls.size());
  KROPLMxStoreLookup lookup(_stores);
  std::vector<KROPLMxStoreLookup::Query> queries;
  std::vector<std::size_t> urlOf;  // the url index of each query
  for (std::size_t i = 0; _catalogLoaded && i < urls.size(); ++i) {
    const KROVVSUrl& url = *urls[i];
    if (!IsVaultUrl(url)) continue;
    const KROPLMxStore* placed = nullptr;
    if (FAILED(KROPLMxStoreCatalog::StoreOf(_stores, url, placed))) continue;
    KROUnicodeString scratch1, name, scratch2;
    if (FAILED(KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, name, scratch2)))
      continue;
    // Opening the placement store here drops the URL before the lookup, leaving its entry nullopt,
    // even if another store might hold the stream. Find reuses the opened connection.
    if (lookup.ConnectionOf(*placed) == nullptr) continue;
    // Any store may hold it, not only those of its kind, because a large file is stored
    // under an ordinary vault URL in a large-file store.
    queries.push_back(KROPLMxStoreLookup::Query{std::move(name), placed, true});
    // Pushed together with the query, so the two stay in step: if url 0 is a file and urls 1 and 2
    // are queried, urlOf is {1, 2} and answer 0 goes to result 1.
    urlOf.push_back(i);
  }
  std::vector<KROPLMxStoreLookup::Answer> answers;
  lookup.Find(queries, answers);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const KROPLMxStore& store =
        answers[q].holder != nullptr ? *answers[q].holder : *queries[q].placed;
    Location found;
    found.storeName = store.name;
    found.largeFileStore = store.largeFile;
    found.localPath = LocalPathIn(lookup.ConnectionOf(store), queries[q].name);
    found.stored = answers[q].holder != nullptr;
    found.recorded = answers[q].recorded;
    if (answers[q].unasked != nullptr) {
      found.unasked = lookup.Failure(*answers[q].unasked, found.unaskedText);
    }
    result[urlOf[q]] = std::move(found);
  }
  where = std::move(result);
}
