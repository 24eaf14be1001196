// KROPLMxStoreLookup: which store holds each stream of a request, asking every store at
// most once: one Stat of many names per store per request, through the store's
// connection (KROZUBStoreConnections), opened once. Metadata only: no ticket is needed.
// Not thread-safe; one per request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KROPLMxStoreCatalog.h"
#include "KROZUBStoreConnection.h"

class KROPLMxStoreLookup {
 public:
  // stores is the request's catalog; it must outlive the lookup.
  explicit KROPLMxStoreLookup(const std::vector<KROPLMxStore>& stores);
  ~KROPLMxStoreLookup();

  struct Query {
    KROUnicodeString name;                 // the marshalled stream name
    const KROPLMxStore* placed = nullptr;  // its placement store, one of the catalog's
    // Whether every other store may hold it (a large file is kept under an ordinary vault
    // URL in a large-file store), or only the stores of the placement store's kind.
    bool anyKind = false;
  };
  struct Answer {
    // The placement store when it holds the stream, else the first other store in
    // catalog order that may and does; null when none does.
    const KROPLMxStore* holder = nullptr;
    std::uint64_t size = 0;  // recorded at check-in, when there is a holder
  };

  // One answer per query, in order. The placement stores are asked for every name they
  // may hold, the other stores only for the names still missing; a store that cannot be
  // opened or asked holds nothing, and so does one whose record of a name is damaged.
  void Find(const std::vector<Query>& queries, std::vector<Answer>& answers);

  // The connection to store, one of the catalog's, opened at the first call and owned by
  // the lookup; null when it cannot be opened.
  KROZUBStoreConnection* ConnectionOf(const KROPLMxStore& store);

 private:
  // What one store is known to hold of each query: the lowest catalog position known to
  // hold it besides the placement store, and whether the placement store does.
  struct Known;
  // Asks the store at position k for the names of the queries in asked (repeats asked
  // once) and records what it holds.
  void Ask(std::size_t k, const std::vector<Query>& queries, const std::vector<std::size_t>& asked,
           std::vector<Known>& known);

  const std::vector<KROPLMxStore>& _stores;
  std::vector<std::unique_ptr<KROZUBStoreConnection>> _connections;  // by catalog position
  std::vector<bool> _opened;
};
