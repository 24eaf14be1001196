/*
 * Finds which store holds each queried stream in two rounds of Stat calls: Find has AskAll
 * question the placement stores, then the remaining ones, and turns what Known gathered into
 * answers. AskAll opens connections on the calling thread, lets each thread write only its own
 * Round and merges after the join, so the shared connection and failure vectors need no lock. A
 * recorded failure lasts as long as the lookup and keeps AskAll from trying that store again.
 */
#include "KROPLMxStoreLookup.h"

#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "KROThreadError.h"
#include "KROZUBStoreConnections.h"

// One entry per query, filled over both rounds; the placement store's hit is kept apart because it
// wins whatever its catalog position.
struct KROPLMxStoreLookup::Known {
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  bool placedHolds = false;
  KROZUBStreamInfo placedRecord;
  std::size_t other = kNone;  // catalog position of the first other store known to hold it
  KROZUBStreamInfo otherRecord;
};

KROPLMxStoreLookup::KROPLMxStoreLookup(const std::vector<KROPLMxStore>& stores)
    : _stores(stores),
      _connections(stores.size()),
      _opened(stores.size(), false),
      _failures(stores.size(), S_OK),
      _failureTexts(stores.size()) {}

KROPLMxStoreLookup::~KROPLMxStoreLookup() = default;

KROZUBStoreConnection* KROPLMxStoreLookup::ConnectionOf(const KROPLMxStore& store) {
  // The subtraction gives the catalog position only when store is an element of _stores itself,
  // not a copy of one.
  const std::size_t k = static_cast<std::size_t>(&store - _stores.data());
  if (!_opened[k]) {
    // Set before the attempt, so a store that fails to open is not tried again: later calls return
    // null and the first reason stays.
    _opened[k] = true;
    if (const HRESULT hr = KROZUBStoreConnections::Open(KROZUBStoreAccess{store.actionUrl, {}, {}},
                                                        _connections[k]);
        FAILED(hr)) {
      _connections[k].reset();
      _failures[k] = hr;
      _failureTexts[k] = KROThreadError::TextFor(
          hr, KROUnicodeString("store " + store.name.str() + " cannot be opened"));
    }
  }
  return _connections[k].get();
}

HRESULT KROPLMxStoreLookup::Failure(const KROPLMxStore& store, KROUnicodeString& text) const {
  const std::size_t k = static_cast<std::size_t>(&store - _stores.data());
  text = _failureTexts[k];
  return _failures[k];
}

void KROPLMxStoreLookup::AskAll(const std::vector<Query>& queries,
                                const std::vector<std::vector<std::size_t>>& asked,
                                std::vector<Known>& known) {
  struct Round {
    std::size_t k = 0;
    KROZUBStoreConnection* connection = nullptr;
    std::vector<KROUnicodeString> names;
    std::vector<std::vector<std::size_t>> askers;  // the queries of each name
    std::vector<KROZUBStatEntry> entries;
    HRESULT result = S_OK;
    KROUnicodeString text;
  };
  std::vector<Round> rounds;
  for (std::size_t k = 0; k < _stores.size(); ++k) {
    if (asked[k].empty() || FAILED(_failures[k])) continue;
    KROZUBStoreConnection* connection = ConnectionOf(_stores[k]);
    if (connection == nullptr) continue;
    Round& round = rounds.emplace_back();
    round.k = k;
    round.connection = connection;
    std::unordered_map<std::string, std::size_t> position;
    for (const std::size_t i : asked[k]) {
      // Repeated names share one slot: queries 0, 1 and 2 for a, b and a give names {a, b} and
      // askers {{0, 2}, {1}}.
      const auto [at, added] = position.emplace(queries[i].name.str(), round.names.size());
      if (added) {
        round.names.push_back(queries[i].name);
        round.askers.emplace_back();
      }
      round.askers[at->second].push_back(i);
    }
  }
  const auto ask = [this](Round& round) {
    round.result = round.connection->Stat(round.names, round.entries);
    // Entries are matched to names by position, so an answer of another length fails the whole
    // store.
    if (SUCCEEDED(round.result) && round.entries.size() != round.names.size()) {
      round.result = E_FAIL;
    }
    // A store whose folder (or disk) is gone cannot tell what it holds: it was not asked,
    // so none of its streams is taken for one it lacks.
    for (const KROZUBStatEntry& entry : round.entries) {
      if (SUCCEEDED(round.result) && entry.result == KRO_E_ZUB_STORE_MISSING)
        round.result = entry.result;
    }
    if (FAILED(round.result)) {
      round.text = KROThreadError::TextFor(
          round.result,
          KROUnicodeString("store " + _stores[round.k].name.str() + " could not be asked"));
    }
  };
  std::vector<std::thread> threads;
  // The threads hold references into rounds, which must not grow from here on. Round 0 is left to
  // the calling thread, so a single store needs no extra one.
  for (std::size_t r = 1; r < rounds.size(); ++r) {
    try {
      threads.emplace_back(ask, std::ref(rounds[r]));
    } catch (const std::system_error&) {
      ask(rounds[r]);  // no thread to be had: asked here, after the others
    }
  }
  if (!rounds.empty()) ask(rounds.front());
  for (std::thread& thread : threads) thread.join();

  for (const Round& round : rounds) {
    if (FAILED(round.result)) {
      _failures[round.k] = round.result;
      _failureTexts[round.k] = round.text;
      continue;
    }
    for (std::size_t j = 0; j < round.entries.size(); ++j) {
      // A failed entry counts as not held, without marking the store itself as failed.
      if (FAILED(round.entries[j].result)) continue;
      for (const std::size_t i : round.askers[j]) {
        Known& what = known[i];
        if (queries[i].placed == &_stores[round.k]) {
          what.placedHolds = true;
          what.placedRecord = round.entries[j].info;
        } else if (round.k < what.other) {
          // Keeps the lowest position over both rounds: for a name placed in store 0, a hit in
          // store 3 from the first round gives way to store 1 in the second, as 1 < 3. kNone is
          // the largest size_t, so a first hit replaces it.
          what.other = round.k;
          what.otherRecord = round.entries[j].info;
        }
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
  std::vector<std::vector<std::size_t>> asked(_stores.size());
  for (std::size_t k = 0; k < _stores.size(); ++k) {
    if (!placement[k]) continue;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (mayHold(k, queries[i])) asked[k].push_back(i);
    }
  }
  AskAll(queries, asked, known);
  // Then the other stores, each for the names no placement store was found to hold; the
  // first in catalog order that holds one is its holder.
  for (std::size_t k = 0; k < _stores.size(); ++k) {
    asked[k].clear();
    if (placement[k]) continue;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      // Only a hit in the query's own placement store spares it this round; a name found in
      // another query's placement store is asked for again, since a store earlier in the catalog
      // may hold it too.
      if (mayHold(k, queries[i]) && !known[i].placedHolds) asked[k].push_back(i);
    }
  }
  AskAll(queries, asked, known);

  std::vector<Answer> result(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (known[i].placedHolds) {
      result[i] = Answer{queries[i].placed, known[i].placedRecord};
    } else if (known[i].other != Known::kNone) {
      result[i] = Answer{&_stores[known[i].other], known[i].otherRecord};
    } else {
      const std::size_t placed = static_cast<std::size_t>(queries[i].placed - _stores.data());
      // The placement store's failure is reported ahead of others, even of stores before it in the
      // catalog.
      if (FAILED(_failures[placed])) {
        result[i].unasked = queries[i].placed;
      } else {
        for (std::size_t k = 0; k < _stores.size() && !result[i].unasked; ++k) {
          if (mayHold(k, queries[i]) && FAILED(_failures[k])) result[i].unasked = &_stores[k];
        }
      }
    }
  }
  answers = std::move(result);
}
