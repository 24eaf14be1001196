// KROPLMxStoreLookup: which store holds each stream of a request, asking every store at
// most once: one Stat of many names per store per request, through the store's
// connection (KROZUBStoreConnections), opened once. Metadata only: no ticket is needed.
// The stores of one round are asked at once, each on a thread of its own, so that a
// request costs the slowest store's answer, not the sum (stores on the network, some
// of them unreachable, would otherwise add their timeouts up).
// Not thread-safe; one per request.
#pragma once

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
    KROZUBStreamInfo recorded;  // size and MD5 recorded at check-in, when there is a holder
    // When there is no holder: the first store (the placement store, else in catalog
    // order) that may hold the stream and could not be asked; null when every such store
    // answered. Its reason is Failure's.
    const KROPLMxStore* unasked = nullptr;
  };

  // One answer per query, in order. The placement stores are asked for every name they
  // may hold, the other stores only for the names still missing; a store that cannot be
  // opened or asked holds nothing (and is the answer's unasked), and so does one whose
  // record of a name is damaged.
  void Find(const std::vector<Query>& queries, std::vector<Answer>& answers);

  // Why store, one of the catalog's, could not be opened or asked: S_OK (text empty) when
  // it was not, or has not been, asked or answered.
  HRESULT Failure(const KROPLMxStore& store, KROUnicodeString& text) const;

  // The connection to store, one of the catalog's, opened at the first call and owned by
  // the lookup; null when it cannot be opened.
  KROZUBStoreConnection* ConnectionOf(const KROPLMxStore& store);

 private:
  // What one store is known to hold of each query: the lowest catalog position known to
  // hold it besides the placement store, and whether the placement store does.
  struct Known;
  // Asks each store at position k with a non-empty asked[k] for the names of those
  // queries (repeats asked once), all at once, and records what they hold and which
  // could not be asked.
  void AskAll(const std::vector<Query>& queries, const std::vector<std::vector<std::size_t>>& asked,
              std::vector<Known>& known);

  const std::vector<KROPLMxStore>& _stores;
  std::vector<std::unique_ptr<KROZUBStoreConnection>> _connections;  // by catalog position
  std::vector<bool> _opened;
  std::vector<HRESULT> _failures;  // by catalog position: why it could not be asked
  std::vector<KROUnicodeString> _failureTexts;
};
