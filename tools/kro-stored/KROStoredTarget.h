// KROStoredTarget: what a request's target names: the health check, or one store's
// tickets, sessions, stat, streams or batches, with the stream, session or batch.
//
// Each path segment is percent-decoded once; a malformed escape, a query, or an empty
// segment is refused. The decoded name is given as it came: its owner checks it (a
// stream name by the store's service), so "..", "%2e%2e", "%2F" or NUL never pass as a
// name. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "KROTypes.h"

struct KROStoredTarget {
  enum class Kind {
    kHealth,
    kTickets,
    kSessions,
    kSession,  // name: the session id
    kStat,
    kStream,  // name: the stream
    kAdopt,   // name: the stream
    kBatches,
    kBatch,        // name: the batch id
    kBatchCommit,  // name: the batch id
  };
  Kind kind = Kind::kHealth;
  std::string store;
  std::string name;

  // S_OK with target read; E_INVALIDARG for a malformed target; STG_E_FILENOTFOUND for
  // a path the server does not serve.
  static HRESULT Parse(std::string_view text, KROStoredTarget& target);
};
