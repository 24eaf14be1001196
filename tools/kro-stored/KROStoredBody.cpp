/*
 * Reads a request body into memory under a byte limit, as raw text or as a JSON object parsed from
 * that text. Refusals are answered here through KROStoredReply, whose result goes back to the
 * caller.
 */
#include "KROStoredBody.h"

#include <vector>

#include "KROResultText.h"
#include "KROStoredReply.h"

using namespace kro_stored;

boost::asio::awaitable<HRESULT> KROStoredBody::Text(KROStoredExchange& exchange,
                                                    std::uint64_t limit, std::string& text) {
  const std::string_view length = exchange.Field(http::field::content_length);
  // Tested before Continue and any read, so a declared oversize is answered without reading the
  // body. A missing or non-numeric length passes and is left to the loop's check.
  if (!length.empty() && std::strtoull(std::string(length).c_str(), nullptr, 10) > limit) {
    co_return co_await KROStoredReply::Error(
        exchange, STG_E_MEDIUMFULL,
        "the request body is longer than the server takes (" + std::to_string(limit) + " bytes)",
        413);
  }
  HRESULT hr = co_await exchange.Continue();
  if (FAILED(hr)) co_return hr;
  text.clear();
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    hr = co_await exchange.ReadBody(chunk.data(), chunk.size(), got);
    if (FAILED(hr)) co_return hr;
    if (got == 0) break;
    // Counts bytes really read, before appending: with limit 100, 90 held and 20 got make 110 and
    // are refused, while exactly 100 passes.
    if (text.size() + got > limit) {
      co_return co_await KROStoredReply::Error(
          exchange, STG_E_MEDIUMFULL,
          "the request body is longer than the server takes (" + std::to_string(limit) + " bytes)",
          413);
    }
    text.append(chunk.data(), got);
  }
  exchange.Record().bytes = text.size();
  co_return S_OK;
}

boost::asio::awaitable<HRESULT> KROStoredBody::Object(KROStoredExchange& exchange,
                                                      std::uint64_t limit, nlohmann::json& object) {
  std::string text;
  const HRESULT hr = co_await Text(exchange, limit, text);
  if (FAILED(hr)) co_return hr;
  // With exceptions off, malformed or empty text gives a discarded value, which fails is_object
  // just as an array does.
  object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) {
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                             "the request body is not a JSON object");
  }
  co_return S_OK;
}
