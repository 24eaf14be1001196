// KROZUBHttpFailure: what a failed exchange with a store server means, in one place: its
// code (the store's own from the answer's JSON body when it has one, else the HTTP status
// or the transport failure), whether repeating it is safe, and the text recorded for the
// calling thread, naming the store, the request (its URL without secrets), the status or
// the transport failure, and the store's words. Stateless; thread-safe.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "KROTypes.h"

class KROZUBHttpExchange;
struct KROZUBHttpOptions;

class KROZUBHttpFailure {
 public:
  KROZUBHttpFailure() = delete;

  // True with code for a text "0x" and 8 hex digits, as the protocol writes codes.
  static bool ReadCode(std::string_view text, HRESULT& code);

  // Whether exchange may be sent again: always when the server cannot have acted on it
  // (no connection was made, or it answered 503); for an idempotent request also when
  // the connection broke or timed out, or a gateway answered 502 or 504.
  static bool MayRepeat(const KROZUBHttpExchange& exchange, bool idempotent);
  // Whether the server may have acted on exchange although no answer came whole: the
  // connection broke or timed out after bytes of the request went out.
  static bool MayHaveActed(const KROZUBHttpExchange& exchange);

  // Records the failure of exchange (transport, or an answer with body) for the calling
  // thread, naming the store at actionUrl, and returns its code. Never throws.
  static HRESULT Record(const std::string& actionUrl, const KROZUBHttpExchange& exchange,
                        std::string_view body) noexcept;
  // Records code, the failure of KROZUBHttpExchange::Start for the request what (as texts
  // may show it), and returns it: KRO_E_ZUB_TIMEOUT says that every one of the store's
  // connectionsPerStore connections stayed in use. Never throws.
  static HRESULT RecordStart(HRESULT code, const std::string& actionUrl,
                             const KROZUBHttpOptions& options, const std::string& what) noexcept;
  // Records KRO_E_ZUB_RETRYABLE for the request what that the server answered 401 (it no
  // longer knows the session) when the request cannot be repeated: inBatch, the batch went
  // with the session; else the bytes already sent cannot be sent again. Either way nothing
  // was stored, and the text says so (and that the work must be sent again). Never throws.
  static HRESULT RecordSessionLost(const std::string& actionUrl, const std::string& what,
                                   bool inBatch) noexcept;
  // Records code with "store <actionUrl>: <what>" and returns it. Never throws.
  static HRESULT Record(HRESULT code, const std::string& actionUrl,
                        const std::string& what) noexcept;

 private:
  // Whether a transfer ended so: the connection broke or timed out.
  static bool BrokeOrTimedOut(CURLcode code);
  // The code of a transport failure: KRO_E_ZUB_REFUSED (no connection could be made),
  // KRO_E_ZUB_TIMEOUT, KRO_E_ZUB_AUTHENTICATION (the server's certificate is not
  // trusted), E_OUTOFMEMORY, else KRO_E_ZUB_RETRYABLE (the connection broke).
  static HRESULT OfTransport(CURLcode code);
  // The code of an answer with status and body: the body's "error"."code" when it has
  // one, else by status (401 KRO_E_ZUB_AUTHENTICATION, 403 E_ACCESSDENIED, 404
  // STG_E_FILENOTFOUND, 412 KRO_E_ZUB_RETRYABLE, 413 and 507 STG_E_MEDIUMFULL, other 4xx
  // E_INVALIDARG, 5xx KRO_E_ZUB_RETRYABLE). storeText gets the body's "error"."text".
  static HRESULT OfAnswer(long status, std::string_view body, std::string& storeText);
};
