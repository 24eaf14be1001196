// KROStoredStreamRequests: the requests that move a stream's bytes: PUT (into the store's
// writer, chunk by chunk, never whole in memory), GET (with one Range and If-Match) and
// the adoption of a staged file; and DELETE, which removes a stream.
//
// A PUT is refused before any body byte is read: the session (403), the name (400), the
// size headers (400), the store's limit (413), the batch (404, 409) and the ticket's
// grant (403) come first; only then "100 Continue" and the body. It stores the stream
// only when exactly X-KRO-Size original bytes came, matching X-KRO-MD5 (header or
// trailer) when one is given, and nothing came past the body. Thread-safe.
#pragma once

#include <string>

#include "KROStoredContext.h"
#include "KROStoredExchange.h"

class KROStoredStreamRequests {
 public:
  // Each answers its request on exchange for stream name of store; S_OK when it
  // succeeded, else the failure (answered when the connection could still answer).
  static boost::asio::awaitable<HRESULT> Put(KROStoredContext& context, KROStoredExchange& exchange,
                                             const KROStoredStore& store, const std::string& name);
  static boost::asio::awaitable<HRESULT> Get(KROStoredContext& context, KROStoredExchange& exchange,
                                             const KROStoredStore& store, const std::string& name);
  // 204 once the stream and its record are gone; 404 when there was none.
  static boost::asio::awaitable<HRESULT> Remove(KROStoredContext& context,
                                                KROStoredExchange& exchange,
                                                const KROStoredStore& store,
                                                const std::string& name);
  static boost::asio::awaitable<HRESULT> Adopt(KROStoredContext& context,
                                               KROStoredExchange& exchange,
                                               const KROStoredStore& store,
                                               const std::string& name);
};
