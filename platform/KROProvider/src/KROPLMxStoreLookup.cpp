#include "KROPLMxStoreLookup.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "KROZUBStoreConnections.h"

struct KROPLMxStoreLookup::Known {
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  bool placedHolds = false;
  std::uint64_t placedSize = 0;
  std::size_t other = kNone;  // catalog position of the first other store known to hold it
  std::uint64_t otherSize = 0;
};

KROPLMxStoreLookup::KROPLMxStoreLookup(const std::vector<KROPLMxStore>& stores)
    : _stores(stores), _connections(stores.size()), _opened(stores.size(), false) {}

KROPLMxStoreLookup::~KROPLMxStoreLookup() = default;

KROZUBStoreConnection* KROPLMxStoreLookup::ConnectionOf(const KROPLMxStore& store) {
  const std::size_t k = static_cast<std::size_t>(&store - _stores.data());
  if (!_opened[k]) {
    _opened[k] = true;
    if (FAILED(KROZUBStoreConnections::Open(KROZUBStoreAccess{store.actionUrl, {}, {}},
                                            _connections[k]))) {
      _connections[k].reset();
    }
  }
  return _connections[k].get();
}

void KROPLMxStoreLookup::Ask(std::size_t k, const std::vector<Query>& queries,
                             const std::vector<std::size_t>& asked, std::vector<Known>& known) {
  if (asked.empty()) return;
  KROZUBStoreConnection* connection = ConnectionOf(_stores[k]);
  if (connection == nullptr) return;
  std::vector<KROUnicodeString> names;
  std::vector<std::vector<std::size_t>> askers;  // the queries of each name
  std::unordered_map<std::string, std::size_t> position;
  for (const std::size_t i : asked) {
    const auto [at, added] = position.emplace(queries[i].name.str(), names.size());
    if (added) {
      names.push_back(queries[i].name);
      askers.emplace_back();
    }
    askers[at->second].push_back(i);
  }
  std::vector<KROZUBStatEntry> entries;
  if (FAILED(connection->Stat(names, entries)) || entries.size() != names.size()) return;
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (FAILED(entries[j].result)) continue;
    for (const std::size_t i : askers[j]) {
      Known& what = known[i];
      if (queries[i].placed == &_stores[k]) {
        what.placedHolds = true;
        what.placedSize = entries[j].info.size;
      } else if (k < what.other) {
        what.other = k;
        what.otherSize = entries[j].info.size;
      }
    }
  }
}

void KROPLMxStoreLookup::Find(const std::vector<Query>& queries, std::vector<Answer>& answers) {
  std::vector<bool> placement(_stores.size(), false);
  for (const Query& query : queries)
    placement[static_cast<std::size_t>(query.placed - _stores.data())] = true;
  const auto mayHold = [&](std::size_t k, const Query& query) {
    return &_stores[k] == query.placed || query.anyKind ||
           _stores[k].largeFile == query.placed->largeFile;
  };

  std::vector<Known> known(queries.size());
  // The placement stores first, for every name they may hold: most streams are where the
  // rule puts them, and each of these stores is asked this once.
  for (std::size_t k = 0; k < _stores.size(); ++k) {
    if (!placement[k]) continue;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (mayHold(k, queries[i])) asked.push_back(i);
    }
    Ask(k, queries, asked, known);
  }
  // Then the other stores in catalog order, each for the names that neither the
  // placement store nor a store before it is known to hold.
  for (std::size_t k = 0; k < _stores.size(); ++k) {
    if (placement[k]) continue;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (mayHold(k, queries[i]) && !known[i].placedHolds && k < known[i].other) asked.push_back(i);
    }
    Ask(k, queries, asked, known);
  }

  std::vector<Answer> result(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (known[i].placedHolds) {
      result[i] = Answer{queries[i].placed, known[i].placedSize};
    } else if (known[i].other != Known::kNone) {
      result[i] = Answer{&_stores[known[i].other], known[i].otherSize};
    }
  }
  answers = std::move(result);
}
