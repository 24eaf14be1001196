/*
 * Sends one short request and turns the server's reply into parsed JSON or a recorded failure.
 * Send builds a new exchange for each attempt, reads the whole body, and then either returns or
 * asks the retry object for another round. The members are const after construction, so what
 * changes during a call lives in locals and in the pool the calls share.
 */
#include "KROZUBHttpCaller.h"

#include "KROExceptionResult.h"
#include "KROHex.h"
#include "KROThreadError.h"
#include "KROZUBHttpExchange.h"
#include "KROZUBHttpFailure.h"
#include "KROZUBHttpRetry.h"

namespace {
// The largest JSON answer taken: a stat or a batch of 100,000 names stays far below.
constexpr std::size_t kAnswerLimit = 256u << 20;
}  // namespace

// The pool is looked up through the member _actionUrl, because the parameter has been moved from
// by then; this relies on _actionUrl being declared before _pool.
KROZUBHttpCaller::KROZUBHttpCaller(std::string actionUrl, KROZUBHttpOptions options)
    : _actionUrl(std::move(actionUrl)),
      _options(std::move(options)),
      _pool(KROZUBHttpPool::For(_actionUrl)) {}

bool KROZUBHttpCaller::ReadInfo(const nlohmann::json& object, KROZUBStreamInfo& info) {
  if (!object.is_object()) return false;
  const auto size = object.find("size");
  const auto md5 = object.find("md5");
  KROMD5 digest;
  // Only a non-negative whole number passes as size: -1 and 12.0 are refused. The digest goes into
  // a local first, so info changes only when both values are good.
  if (size == object.end() || !size->is_number_unsigned() || md5 == object.end() ||
      !md5->is_string() || !KROMD5::FromHex(md5->get_ref<const std::string&>(), digest)) {
    return false;
  }
  info.size = size->get<std::uint64_t>();
  info.md5 = digest;
  return true;
}

std::string KROZUBHttpCaller::Segment(std::string_view name) {
  std::string segment;
  for (const char c : name) {
    // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed. "a b/c"
    // becomes "a%20b%2Fc", so a slash in a name cannot split the path.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      segment += c;
    } else {
      segment += '%';
      KROHex::Append(segment, &byte, 1, KROHexCase::Upper);
    }
  }
  return segment;
}

HRESULT KROZUBHttpCaller::Send(const Call& call, long& status, nlohmann::json& answer) const {
  status = 0;
  try {
    // Made once outside the loop, so the same retry object sees every attempt of this call.
    KROZUBHttpRetry retry(_options, _actionUrl);
    const std::string shown = Url(call.shownPath.empty() ? call.path : call.shownPath);
    for (;;) {
      KROZUBHttpExchange exchange(_pool, _options);
      KROZUBHttpExchange::Request request;
      request.method = call.method;
      request.url = Url(call.path);
      request.shown = shown;
      request.timeoutMilliseconds = call.timeoutMilliseconds;
      request.heartbeat = call.heartbeat;
      if (!call.credential.empty()) request.headers.push_back("Authorization: " + call.credential);
      if (call.method == "POST") {
        request.kind = KROZUBHttpExchange::Request::Body::Whole;
        request.body = call.body;
        request.headers.push_back(std::string("Content-Type: ") + call.contentType);
        // From 1 MiB (1,048,576 bytes) the request waits for the server's go-ahead, so a refusal
        // can come before the body is sent.
        request.expectContinue = request.body.size() >= (1u << 20);
      }
      if (const HRESULT hr = exchange.Start(std::move(request)); FAILED(hr)) {
        return KROZUBHttpFailure::RecordStart(hr, _actionUrl, _options, call.method + " " + shown);
      }
      std::string body;
      exchange.ReceiveAll(body, kAnswerLimit);
      const long got = exchange.Status();
      status = got;
      // An exchange that has not ended here has passed kAnswerLimit; its cut body must not reach
      // the parser.
      if (!exchange.Ended()) {
        return KROZUBHttpFailure::Record(E_FAIL, _actionUrl,
                                         call.method + " " + exchange.Sent().shown +
                                             " answered more than " +
                                             std::to_string(kAnswerLimit >> 20) + " MiB");
      }
      if (got >= 200 && got < 300 && exchange.Result() == CURLE_OK) {
        // With exceptions turned off, parse returns a discarded value for bad JSON, which the next
        // test catches. An empty body becomes null and counts as success.
        answer = body.empty() ? nlohmann::json() : nlohmann::json::parse(body, nullptr, false);
        if (answer.is_discarded()) {
          return KROZUBHttpFailure::Record(
              E_FAIL, _actionUrl, call.method + " " + exchange.Sent().shown + " answered no JSON");
        }
        if (!answer.is_object() || !answer.contains("error")) return S_OK;
        // The error object is not handed out as an answer; status keeps its 2xx value although the
        // call fails.
        answer = nullptr;
        return KROZUBHttpFailure::Record(_actionUrl, exchange, body);
      }
      const HRESULT hr = KROZUBHttpFailure::Record(_actionUrl, exchange, body);
      // Comes before the repeat test, so a commit that may have taken effect is not sent again.
      // Record must already have run, because its text is read back here and extended.
      if (call.heartbeat && KROZUBHttpFailure::MayHaveActed(exchange)) {
        return KROThreadError::Set(
            hr, KROUnicodeString(KROThreadError::Text().str() +
                                 "; the store may hold some or all of the streams it was asked "
                                 "to store, and no receipt names them"));
      }
      // Again is asked last, so a call that may not be repeated never reaches it.
      if (call.once || !KROZUBHttpFailure::MayRepeat(exchange, call.idempotent) ||
          !retry.Again(call.method + " " + exchange.Sent().shown, KROThreadError::Text().str())) {
        return hr;
      }
    }
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}
