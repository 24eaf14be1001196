// KROStoredRequests: answers one request: finds what its target names, checks its
// credential (host or session) and hands the stream requests to KROStoredStreamRequests;
// the tickets, sessions, stat and batches are answered here.
//
// Order of checks: the target, the store, the credential, then the request's own values;
// a body is read only after all of them passed. Every failure answers the JSON error
// body (KROStoredReply). Thread-safe: requests of many connections run at once.
#pragma once

#include <memory>

#include "KROStoredContext.h"
#include "KROStoredExchange.h"

class KROStoredRequests {
 public:
  // Answers the request of exchange. S_OK when an answer went out and the request
  // succeeded; the failure's code otherwise (the connection closes when the exchange
  // cannot go on).
  static boost::asio::awaitable<HRESULT> Handle(KROStoredContext& context,
                                                KROStoredExchange& exchange);

  // The live session named by the request's "Bearer S...." credential, of store; null
  // otherwise, with why and KRO_E_ZUB_AUTHENTICATION (401: the credential is missing or
  // the server does not know it, e.g. after a restart or an idle end, so a client that
  // still holds the ticket may make a new session).
  static std::shared_ptr<KROStoredSession> Session(KROStoredContext& context,
                                                   const KROStoredExchange& exchange,
                                                   const KROStoredStore& store, std::string& why,
                                                   HRESULT& refusal);
};
