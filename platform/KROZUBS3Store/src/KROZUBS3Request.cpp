/*
 * Carries out one HTTP request to the S3 service through libcurl and turns its outcome into an
 * HRESULT with a recorded text. The constructor borrows a curl handle from the connection and the
 * destructor gives it back; in between the caller adds headers, a body to send or a buffer to
 * fill, and then calls Perform. Perform sets the options and runs the transfer, during which
 * libcurl calls OnHeader, OnBody, OnSend and OnSeek with this request as their context. They work
 * on the reply that Perform was given, which must therefore outlast the call.
 */
#include "KROZUBS3Request.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "KROZUBS3Xml.h"
#include "KROZUBStoreFailure.h"

namespace {
constexpr std::size_t kKeptText = 64 * 1024;

// The code of an answer that is not a success.
HRESULT CodeOf(long status, const std::string& code) {
  // Both a missing bucket and a missing object answer 404; only the code in the error document
  // tells them apart.
  if (status == 404) return code == "NoSuchBucket" ? KRO_E_ZUB_STORE_MISSING : STG_E_FILENOTFOUND;
  if (status == 403) return STG_E_ACCESSDENIED;
  if (status == 400 && (code == "BadDigest" || code == "InvalidDigest")) {
    return KRO_E_ZUB_CHECKSUM_MISMATCH;
  }
  // 412 is a precondition that no longer holds, so the caller may succeed by starting over, as
  // after a passing server error.
  if (status == 412 || status == 500 || status == 503) return KRO_E_ZUB_RETRYABLE;
  if (code == "QuotaExceeded" || status == 507) return STG_E_MEDIUMFULL;
  return E_FAIL;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}
}  // namespace

KROZUBS3Request::KROZUBS3Request(const KROZUBS3Connection& connection, std::string method,
                                 std::string key, std::string query)
    : _connection(connection),
      _method(std::move(method)),
      _key(std::move(key)),
      _query(std::move(query)) {
  _handle = connection.TakeHandle();
  if (_handle == nullptr) throw std::bad_alloc();
  // The destructor does not run when a constructor throws, so the handle must be given back here.
  try {
    AddHeader("x-amz-content-sha256: UNSIGNED-PAYLOAD");
  } catch (...) {
    connection.GiveBack(_handle);
    throw;
  }
}

KROZUBS3Request::~KROZUBS3Request() {
  _connection.GiveBack(_handle);
  curl_slist_free_all(_headers);
}

void KROZUBS3Request::AddHeader(const std::string& line) {
  // Kept beside the curl list because SignatureOf needs the lines themselves when the request is
  // signed here.
  _lines.push_back(line);
  Append(line);
}

void KROZUBS3Request::Append(const std::string& line) {
  curl_slist* added = curl_slist_append(_headers, line.c_str());
  if (added == nullptr) throw std::bad_alloc();
  // Assigned only after the check: on failure curl_slist_append returns null and leaves the old
  // list, which the destructor still has to free.
  _headers = added;
}

// Keeps only the pointer, so the bytes must stay in place until Perform returns, repeated attempts
// included.
void KROZUBS3Request::SendBytes(const void* data, std::uint64_t size) {
  _sendData = static_cast<const char*>(data);
  _sendSize = size;
}

// A buffer set here receives the body of a 2xx answer; other answers still go to reply.text, where
// Perform looks for the error code.
void KROZUBS3Request::ReceiveInto(char* buffer, std::size_t capacity) {
  _buffer = buffer;
  _capacity = capacity;
}

HRESULT KROZUBS3Request::Fail(HRESULT hr, const char* what, const KROUnicodeString& name,
                              const std::string& why) const {
  return KROZUBStoreFailure::Record(hr, what, name, _connection.StoreName(), why);
}

HRESULT KROZUBS3Request::Perform(KROZUBS3Reply& reply, const char* what,
                                 const KROUnicodeString& name) {
  reply = KROZUBS3Reply();
  _reply = &reply;
  const std::string url = _connection.RequestUrl(_key, _query);
  if (_signHere) {
    // Added through Append, not AddHeader, so the signature's own lines do not join the list of
    // lines it was made from.
    for (const std::string& line : _connection.SignatureOf(_method, _key, _query, _lines)) {
      Append(line);
    }
  }
  // The chain stops at the first option refused, and the request is then not sent at all.
  bool set = _connection.Prepare(_handle, _signHere) &&
             curl_easy_setopt(_handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(_handle, CURLOPT_HTTPHEADER, _headers) == CURLE_OK &&
             curl_easy_setopt(_handle, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK &&
             curl_easy_setopt(_handle, CURLOPT_HEADERDATA, this) == CURLE_OK &&
             curl_easy_setopt(_handle, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK &&
             curl_easy_setopt(_handle, CURLOPT_WRITEDATA, this) == CURLE_OK;
  if (set && _method == "HEAD") {
    set = curl_easy_setopt(_handle, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else if (set && _method == "PUT") {
    set = curl_easy_setopt(_handle, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
          curl_easy_setopt(_handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(_sendSize)) ==
              CURLE_OK;
  } else if (set && _method == "POST") {
    // No body pointer is given to libcurl, so it reads the POST body through OnSend, like that of
    // a PUT.
    set = curl_easy_setopt(_handle, CURLOPT_POST, 1L) == CURLE_OK &&
          curl_easy_setopt(_handle, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(_sendSize)) == CURLE_OK;
  } else if (set && _method != "GET") {
    set = curl_easy_setopt(_handle, CURLOPT_CUSTOMREQUEST, _method.c_str()) == CURLE_OK;
  }
  if (set && (_method == "PUT" || _method == "POST")) {
    // The seek lets libcurl send the body again itself on a kept-alive connection the
    // service closed meanwhile.
    set = curl_easy_setopt(_handle, CURLOPT_READFUNCTION, &OnSend) == CURLE_OK &&
          curl_easy_setopt(_handle, CURLOPT_READDATA, this) == CURLE_OK &&
          curl_easy_setopt(_handle, CURLOPT_SEEKFUNCTION, &OnSeek) == CURLE_OK &&
          curl_easy_setopt(_handle, CURLOPT_SEEKDATA, this) == CURLE_OK;
  }
  if (!set) return Fail(E_FAIL, what, name, "libcurl refused the request's options");

  // What the service failed in passing (500, 503: radosgw answers 500 to a GET racing an
  // overwrite) or a connection dropped mid-request is sent again a few times, after a
  // short pause, when sending it twice changes nothing: every method but POST (a second
  // "start an upload" would leave the first behind; a completion is not repeated). The
  // body is in memory, so it goes again whole.
  const bool repeatable = _method != "POST";
  CURLcode result = CURLE_OK;
  for (int attempt = 1;; ++attempt) {
    // Each attempt sends the body from its first byte.
    _sent = 0;
    result = curl_easy_perform(_handle);
    curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &reply.status);
    // Passing means a 500 or 503, or a connection that broke while sending or receiving. A timeout
    // or a refused connection is not repeated.
    const bool passing = result == CURLE_OK
                             ? reply.status == 500 || reply.status == 503
                             : result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR ||
                                   result == CURLE_GOT_NOTHING || result == CURLE_PARTIAL_FILE;
    if (!repeatable || attempt == kAttempts || _overflow || !passing) break;
    // Resets the same object that _reply points to, so the next attempt fills the caller's buffer
    // from its start and mixes no headers or text with the failed one.
    reply = KROZUBS3Reply();
    // The pause doubles each time: kFirstPause after the first attempt, twice that after the
    // second, four times after the third.
    std::this_thread::sleep_for(kFirstPause * (1 << (attempt - 1)));
  }
  // Tested before result, because stopping the transfer in OnBody would otherwise be reported as a
  // plain libcurl write error.
  if (_overflow) return Fail(E_FAIL, what, name, "the answer is longer than asked for");
  if (result != CURLE_OK) {
    const HRESULT hr = result == CURLE_OPERATION_TIMEDOUT ? KRO_E_ZUB_TIMEOUT
                       : result == CURLE_COULDNT_CONNECT  ? KRO_E_ZUB_REFUSED
                                                          : E_FAIL;
    return Fail(hr, what, name,
                std::string(curl_easy_strerror(result)) + " (" + _connection.Url().endpoint + ")");
  }
  if (reply.Succeeded()) return S_OK;
  // The error document names the cause in its Code element; without a body, as for HEAD, the code
  // is empty and the status alone decides.
  const std::string code = KROZUBS3Xml::First(reply.text, "Code");
  return Fail(CodeOf(reply.status, code), what, name,
              "S3 answered " + std::to_string(reply.status) + (code.empty() ? "" : " " + code));
}

std::size_t KROZUBS3Request::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<KROZUBS3Request*>(self);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    request._reply->headers.clear();  // a "100 Continue" before the answer
    return size * count;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    try {
      request._reply->headers[Lower(std::string(line.substr(0, colon)))] =
          Trimmed(line.substr(colon + 1));
    } catch (...) {
      // An exception must not pass through libcurl's C code; a count other than the one given
      // makes libcurl end the transfer with an error.
      return 0;
    }
  }
  return size * count;
}

std::size_t KROZUBS3Request::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<KROZUBS3Request*>(self);
  const std::size_t bytes = size * count;
  long status = 0;
  // Asked anew for each piece, since the status decides whether the bytes belong to the caller's
  // buffer or are an error document.
  curl_easy_getinfo(request._handle, CURLINFO_RESPONSE_CODE, &status);
  if (request._buffer != nullptr && status >= 200 && status < 300) {
    KROZUBS3Reply& reply = *request._reply;
    // received does not exceed _capacity, so the subtraction cannot wrap around.
    if (bytes > request._capacity - reply.received) {
      request._overflow = true;
      return 0;
    }
    std::memcpy(request._buffer + reply.received, data, bytes);
    reply.received += bytes;
    return bytes;
  }
  std::string& text = request._reply->text;
  try {
    // Text beyond kKeptText is dropped, not refused: with 65000 bytes kept, 536 of the next 1000
    // are added, yet all 1000 are reported as taken so that the transfer goes on.
    text.append(data, std::min(bytes, kKeptText - std::min(kKeptText, text.size())));
  } catch (...) {
    return 0;
  }
  return bytes;
}

int KROZUBS3Request::OnSeek(void* self, curl_off_t offset, int origin) {
  auto& request = *static_cast<KROZUBS3Request*>(self);
  // An offset equal to _sendSize is allowed and leaves nothing to send; a larger one would make
  // the subtraction in OnSend wrap around.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > request._sendSize) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  request._sent = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Percent-encodes each byte but letters, digits and "-_.~", so a space becomes "%20" and a "/"
// (byte 47) becomes "%2F", from 47 >> 4 = 2 and 47 & 15 = 15.
std::string KROZUBS3Request::QueryValue(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Unsigned, because a char of 128 or more may be negative and would index before kDigits.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      encoded.push_back(c);
    } else {
      encoded += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return encoded;
}

std::size_t KROZUBS3Request::OnSend(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<KROZUBS3Request*>(self);
  // Gives what is left when libcurl offers more room than that; 0 at the end tells it that the
  // body is complete.
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(size * count, request._sendSize - request._sent));
  if (want > 0) std::memcpy(data, request._sendData + request._sent, want);
  request._sent += want;
  return want;
}
