/*
 * Turns the outcome of an exchange into one HRESULT and one line of text set through
 * KROThreadError. Record for an exchange gets the code from OfAnswer when the status decides and
 * from OfTransport otherwise, then passes it to the Record that adds the store's prefix;
 * RecordStart and RecordSessionLost word their special cases and end there too. MayRepeat and
 * MayHaveActed only inspect the exchange and record nothing. The recording methods are noexcept:
 * when building the text throws, they set the code with an empty text.
 */
#include "KROZUBHttpFailure.h"

#include <nlohmann/json.hpp>

#include "KROHex.h"
#include "KROThreadError.h"
#include "KROZUBHttpExchange.h"
#include "KROZUBHttpOptions.h"

namespace {

// Text from the store is shown on one line and never runs on.
std::string OneLine(std::string_view text) {
  std::string line;
  // Only the first 1000 bytes are kept. The cast matters where char is signed: a UTF-8 byte such
  // as 0xC3 would be negative, compare below 0x20 and be blanked.
  for (const char c : text.substr(0, 1000)) {
    line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return line;
}

}  // namespace

bool KROZUBHttpFailure::ReadCode(std::string_view text, HRESULT& code) {
  // Exactly 10 characters leave eight digits, which fill 32 bits and cannot overflow value.
  // "0x80004005" gives 0x80004005, negative as an HRESULT and so a failure. On false, code is left
  // as it was.
  if (text.size() != 10 || !text.starts_with("0x")) return false;
  unsigned int value = 0;
  for (const char c : text.substr(2)) {
    const int digit = KROHex::DigitValue(c, KROHexAccept::EitherCase);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned int>(digit);
  }
  code = static_cast<HRESULT>(value);
  return true;
}

HRESULT KROZUBHttpFailure::OfTransport(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return KRO_E_ZUB_REFUSED;
    case CURLE_OPERATION_TIMEDOUT: return KRO_E_ZUB_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return KRO_E_ZUB_AUTHENTICATION;
    case CURLE_OUT_OF_MEMORY: return E_OUTOFMEMORY;
    // Broken sends and receives end here, and so does CURLE_OK when no status came.
    default: return KRO_E_ZUB_RETRYABLE;
  }
}

HRESULT KROZUBHttpFailure::OfAnswer(long status, std::string_view body, std::string& storeText) {
  storeText.clear();
  HRESULT code = S_OK;
  try {
    // With exceptions turned off, bad or empty JSON gives a discarded value that is not an object,
    // so the status decides.
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_object()) {
      const auto error = answer.find("error");
      if (error != answer.end() && error->is_object()) {
        if (const auto text = error->find("text"); text != error->end() && text->is_string()) {
          storeText = OneLine(text->get<std::string>());
        }
        if (const auto found = error->find("code"); found != error->end() && found->is_string()) {
          if (!ReadCode(found->get<std::string>(), code)) code = S_OK;
        }
      }
    }
  } catch (...) {
    // An unreadable body leaves the status to speak.
  }
  // Only a failure code from the body counts, so an error answer cannot come back as success:
  // "0x00000001" with status 404 still gives STG_E_FILENOTFOUND.
  if (FAILED(code)) return code;
  switch (status) {
    case 401: return KRO_E_ZUB_AUTHENTICATION;
    case 403: return E_ACCESSDENIED;
    case 404: return STG_E_FILENOTFOUND;
    case 412: return KRO_E_ZUB_RETRYABLE;
    case 413:
    case 507: return STG_E_MEDIUMFULL;
    // 500 gives KRO_E_ZUB_RETRYABLE and 409 E_INVALIDARG; anything below 400, such as 302, gives
    // E_FAIL.
    default: return status >= 500 ? KRO_E_ZUB_RETRYABLE : status >= 400 ? E_INVALIDARG : E_FAIL;
  }
}

bool KROZUBHttpFailure::MayRepeat(const KROZUBHttpExchange& exchange, bool idempotent) {
  const long status = exchange.Status();
  // Tested before the transfer result, so a 503 whose body was cut short still allows a repeat.
  if (status == 503) return true;
  switch (exchange.Result()) {
    // A gateway may have passed the request on before it answered, hence the idempotent condition.
    // KRO_E_ZUB_RETRYABLE from OfAnswer does not imply a repeat here: a complete 500 or 412 gives
    // false.
    case CURLE_OK: return idempotent && (status == 502 || status == 504);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST: return true;
    default: return idempotent && BrokeOrTimedOut(exchange.Result());
  }
}

bool KROZUBHttpFailure::BrokeOrTimedOut(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return true;
    default: return false;
  }
}

// libcurl reports a connect timeout and a stalled transfer with the same CURLE_OPERATION_TIMEDOUT;
// RequestLeft tells them apart. A complete answer gives false whatever its status.
bool KROZUBHttpFailure::MayHaveActed(const KROZUBHttpExchange& exchange) {
  // A connect that timed out sent nothing: the server never saw the request.
  return BrokeOrTimedOut(exchange.Result()) && exchange.RequestLeft();
}

HRESULT KROZUBHttpFailure::Record(const std::string& actionUrl, const KROZUBHttpExchange& exchange,
                                  std::string_view body) noexcept {
  const long status = exchange.Status();
  // A failure from the start, so the catch below returns one even if nothing was worked out yet;
  // once code is assigned, a throw while building the text keeps it.
  HRESULT code = E_FAIL;
  try {
    std::string storeText;
    std::string what = exchange.Sent().method + " " + exchange.Sent().shown;
    // An error status outranks a transfer that broke after it, while a 200 cut short counts as a
    // transport failure. A complete 200 passed here gives E_FAIL unless its body names a failure
    // code.
    if (status >= 300 || (status != 0 && exchange.Result() == CURLE_OK)) {
      code = OfAnswer(status, body, storeText);
      what += " answered HTTP " + std::to_string(status);
      if (!storeText.empty()) what += ": " + storeText;
    } else {
      code = OfTransport(exchange.Result());
      what += " failed: " + OneLine(exchange.ResultText()) + " (curl error " +
              std::to_string(static_cast<int>(exchange.Result())) + ")";
    }
    return Record(code, actionUrl, what);
  } catch (...) {
    return KROThreadError::Set(code, KROUnicodeString());
  }
}

HRESULT KROZUBHttpFailure::Record(HRESULT code, const std::string& actionUrl,
                                  const std::string& what) noexcept {
  try {
    return KROThreadError::Set(code, KROUnicodeString("store " + actionUrl + ": " + what));
  } catch (...) {
    return KROThreadError::Set(code, KROUnicodeString());
  }
}

HRESULT KROZUBHttpFailure::RecordStart(HRESULT code, const std::string& actionUrl,
                                       const KROZUBHttpOptions& options,
                                       const std::string& what) noexcept {
  try {
    // The text quotes lowSpeedSeconds as the time waited, so it is right only while the pool's
    // Take is given that same wait.
    if (code == KRO_E_ZUB_TIMEOUT) {
      return Record(code, actionUrl,
                    what + " cannot be sent: all " + std::to_string(options.connectionsPerStore) +
                        " connections to the store (\"connectionsPerStore\") stayed in use for " +
                        std::to_string(options.lowSpeedSeconds) + " s");
    }
    return Record(code, actionUrl, what + " cannot be sent");
  } catch (...) {
    return KROThreadError::Set(code, KROUnicodeString());
  }
}

HRESULT KROZUBHttpFailure::RecordSessionLost(const std::string& actionUrl, const std::string& what,
                                             bool inBatch) noexcept {
  try {
    // OfAnswer would turn the 401 into KRO_E_ZUB_AUTHENTICATION; this code tells the caller
    // instead that doing the work again can succeed.
    return Record(KRO_E_ZUB_RETRYABLE, actionUrl,
                  what +
                      ": the server no longer knows the session (it restarted, or the "
                      "session ended); " +
                      (inBatch ? std::string("the batch went with it: none of its streams was "
                                             "stored; check them in again")
                               : std::string("the bytes already sent cannot be sent again from "
                                             "here: nothing was stored; send the stream again")));
  } catch (...) {
    return KROThreadError::Set(KRO_E_ZUB_RETRYABLE, KROUnicodeString());
  }
}
