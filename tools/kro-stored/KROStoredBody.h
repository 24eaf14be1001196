// KROStoredBody: reads a small request body whole (a ticket's text, a list of names),
// never more than a limit, answering the failure itself. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "KROStoredExchange.h"

class KROStoredBody {
 public:
  // Reads the body into text (after Continue). A body over limit is refused with 413
  // before any byte is read when its length is announced, else as soon as it passes the
  // limit. S_OK; else the failure, answered already when the connection can still answer.
  static boost::asio::awaitable<HRESULT> Text(KROStoredExchange& exchange, std::uint64_t limit,
                                              std::string& text);
  // The same for a JSON object; 400 E_INVALIDARG for anything else.
  static boost::asio::awaitable<HRESULT> Object(KROStoredExchange& exchange, std::uint64_t limit,
                                                nlohmann::json& object);
};
