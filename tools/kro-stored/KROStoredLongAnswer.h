// KROStoredLongAnswer: the answer of a request whose work may outlast a client's patience
// (a batch commit, an adopt: on an S3 backend they cost requests per stream).
//
// The work runs on the workers, never on the io thread. When it ends within one
// heartbeat interval, its answer goes out as any other, with its own status (a refusal
// found at once keeps its 404 or 409). Past that, the answer is 200 with a chunked JSON
// body: the head at once, a few blanks (JSON whitespace) every heartbeat interval while
// the work runs, then the work's body: its result, or {"error":{...}} when it failed. So a
// client's low-speed limit still tells a working server from a dead one. The coroutine
// waits for the work whatever becomes of the connection (a client gone, a cut at stop):
// work begun is never abandoned halfway.
//
// Stateless; Run is called by one coroutine per request, on its io thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "KROStoredContext.h"
#include "KROStoredExchange.h"
#include "KROTypes.h"

class KROStoredLongAnswer {
 public:
  // What the work answers: hr, and the status and JSON body it would be sent with.
  struct Outcome {
    HRESULT hr = E_FAIL;
    unsigned status = 500;
    std::string body;

    // 200 (or status) with body; hr S_OK.
    static Outcome Success(unsigned status, const nlohmann::json& body);
    // The error body of hr with text (never a secret), with the status hr means.
    static Outcome Failure(HRESULT hr, const std::string& text);
  };

  // Runs work on the context's workers and answers with its outcome. work runs on a
  // worker thread and may throw (its exception becomes a failure). Returns the outcome's
  // hr when its answer went out whole, else the write's failure. what names the request
  // in the failures this class makes itself: KRO_E_ZUB_RETRYABLE when the server stopped
  // before the work began (nothing was done), the code of an exception of work.
  static boost::asio::awaitable<HRESULT> Run(KROStoredContext& context, KROStoredExchange& exchange,
                                             const std::string& what,
                                             std::function<Outcome()> work);
};
