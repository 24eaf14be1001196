// KROStoredReply: the answers every handler gives: JSON bodies, and the error body
// {"error":{"code":"0x...","name":"...","text":"..."}} with the status its code means.
// Stateless; thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "KROStoredExchange.h"
#include "KROTypes.h"

class KROStoredReply {
 public:
  // The HTTP status of a failure code (E_INVALIDARG 400, KRO_E_ZUB_AUTHENTICATION 401,
  // access denied 403, not found 404, checksum mismatch or a call out of order 409,
  // retryable 503, disk full 507, anything else 500).
  static unsigned StatusOf(HRESULT hr);
  // The error body of hr with text (the store's words; never a secret).
  static std::string ErrorBody(HRESULT hr, const std::string& text);

  // body as JSON text (invalid UTF-8 replaced).
  static std::string Dump(const nlohmann::json& body);

  // Sends body with status. The result of the write.
  static boost::asio::awaitable<HRESULT> Json(KROStoredExchange& exchange, unsigned status,
                                              const nlohmann::json& body);
  // Sends the error of hr with text, with status (0: StatusOf(hr)); returns hr when the
  // answer went out, so that a handler ends in `co_return co_await Error(...)`.
  static boost::asio::awaitable<HRESULT> Error(KROStoredExchange& exchange, HRESULT hr,
                                               const std::string& text, unsigned status = 0);
  // An empty answer (204) or another status without a body.
  static boost::asio::awaitable<HRESULT> Empty(KROStoredExchange& exchange, unsigned status);
};
