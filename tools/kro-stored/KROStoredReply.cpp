/*
 * Builds the JSON and empty answers of the handlers and maps failure codes to HTTP statuses. Error
 * joins the two: it takes its status from StatusOf unless one is given, and its body from
 * ErrorBody, which goes through Dump like the other JSON here.
 */
#include "KROStoredReply.h"

#include "KROResultText.h"

using namespace kro_stored;

unsigned KROStoredReply::StatusOf(HRESULT hr) {
  switch (hr) {
    case E_INVALIDARG:
    case KRO_E_ZUB_SIZE_MISMATCH: return 400;
    case KRO_E_ZUB_AUTHENTICATION: return 401;
    case E_ACCESSDENIED:
    case STG_E_ACCESSDENIED: return 403;
    case STG_E_FILENOTFOUND:
    case KRO_E_ZUB_STORE_MISSING: return 404;
    case KRO_E_ZUB_CHECKSUM_MISMATCH:
    case STG_E_INVALIDFUNCTION: return 409;
    case KRO_E_ZUB_RETRYABLE: return 503;
    case STG_E_MEDIUMFULL: return 507;
    case KRO_E_ZUB_NOT_SUPPORTED: return 501;
    default: return 500;
  }
}

std::string KROStoredReply::ErrorBody(HRESULT hr, const std::string& text) {
  const nlohmann::json body = {
      {"error", {{"code", KROHexCode(hr)}, {"name", KRODescribeResult(hr).name}, {"text", text}}}};
  return Dump(body);
}

std::string KROStoredReply::Dump(const nlohmann::json& body) {
  // The -1 keeps the text on one line without indentation. The replace handler matters because the
  // default one throws on invalid UTF-8, which a stream name or an error text might hold.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

boost::asio::awaitable<HRESULT> KROStoredReply::Json(KROStoredExchange& exchange, unsigned status,
                                                     const nlohmann::json& body) {
  // 11 is Beast's notation for HTTP/1.1.
  KROStoredExchange::Answer answer{static_cast<http::status>(status), 11};
  answer.set(http::field::content_type, "application/json");
  answer.body() = Dump(body);
  co_return co_await exchange.Send(answer);
}

boost::asio::awaitable<HRESULT> KROStoredReply::Error(KROStoredExchange& exchange, HRESULT hr,
                                                      const std::string& text, unsigned status) {
  KROStoredExchange::Answer answer{static_cast<http::status>(status ? status : StatusOf(hr)), 11};
  answer.set(http::field::content_type, "application/json");
  answer.body() = ErrorBody(hr, text);
  const HRESULT sent = co_await exchange.Send(answer);
  // A failed write hides hr, so the caller learns that the client did not get the answer.
  co_return FAILED(sent) ? sent : hr;
}

boost::asio::awaitable<HRESULT> KROStoredReply::Empty(KROStoredExchange& exchange,
                                                      unsigned status) {
  KROStoredExchange::Answer answer{static_cast<http::status>(status), 11};
  co_return co_await exchange.Send(answer);
}
