/*
 * Runs one HTTP transfer on a libcurl multi handle from the calling thread, turning libcurl's
 * callbacks into calls that push and pull. Start takes a handle from the pool and configures it;
 * after that the transfer advances inside Drive, or when Pause lifts a pause. Upload bytes go from
 * the caller's buffer through OnRead; answer bytes go through OnBody into _inbox, where Receive
 * collects them. A streamed body needs the order Start, Send as often as necessary, EndBody,
 * AwaitHeaders, then Receive or ReceiveAll.
 */
#include "KROZUBHttpExchange.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KROExceptionResult.h"

namespace {

// Bytes of the answer held for a reader that has not asked yet; past it the download
// pauses.
constexpr std::size_t kInboxLimit = 256 * 1024;

// OR with 0x20 turns an ASCII capital into its small letter: 'E' (0x45) and 'e' (0x65) compare
// equal. The sizes are compared first because std::equal reads as many characters of b as a has.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// Only the right end drops CR and LF, as libcurl passes header lines with their line ending. The
// "\r\n" that closes the headers becomes empty, which is how OnHeader recognises it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

// The options are kept by reference and read again in the destructor, so they must outlive the
// exchange.
KROZUBHttpExchange::KROZUBHttpExchange(std::shared_ptr<KROZUBHttpPool> pool,
                                       const KROZUBHttpOptions& options)
    : _pool(std::move(pool)), _options(options) {}

KROZUBHttpExchange::~KROZUBHttpExchange() {
  if (!_handle) return;
  // Removing an unfinished transfer cuts it and closes its connection.
  if (_added) curl_multi_remove_handle(_handle->Multi(), _handle->Easy());
  // libcurl does not copy the header list, so it is freed only after the transfer has left the
  // multi handle.
  if (_headers != nullptr) curl_slist_free_all(_headers);
  bool reusable = true;
  if (_request.kind == Request::Body::Streamed && !_request.streamedSize) {
    // A chunked upload leaves state behind in its transfer handle (KROZUBHttpHandle::Renew).
    reusable = _handle->Renew();
  } else {
    // Drops the handle's pointers to this object, its error buffer and its body, because the
    // handle outlives the exchange in the pool.
    curl_easy_reset(_handle->Easy());
  }
  _pool->Give(std::move(_handle), _options.connectionsPerStore, reusable);
}

HRESULT KROZUBHttpExchange::Start(Request request) {
  try {
    _request = std::move(request);
    // A wait for a connection in use ends as a stalled transfer would.
    if (const HRESULT hr = _pool->Take(_options.connectionsPerStore,
                                       std::chrono::seconds(_options.lowSpeedSeconds), _handle);
        FAILED(hr)) {
      return hr;
    }
    if (const HRESULT hr = Configure(); FAILED(hr)) return hr;
    if (curl_multi_add_handle(_handle->Multi(), _handle->Easy()) != CURLM_OK) return E_FAIL;
    _added = true;
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBHttpExchange::Configure() {
  CURL* easy = _handle->Easy();
  for (const std::string& header : _request.headers) {
    // curl_slist_append returns null on failure and leaves the old list intact. Assigning straight
    // to _headers would lose the list that the destructor has to free.
    curl_slist* more = curl_slist_append(_headers, header.c_str());
    if (more == nullptr) return E_OUTOFMEMORY;
    _headers = more;
  }
  // curl asks for 100-continue on its own for larger bodies; the protocol wants it only
  // from 1 MiB on, so the caller decides.
  const char* expect = _request.expectContinue ? "Expect: 100-continue" : "Expect:";
  if (_request.kind != Request::Body::None) {
    curl_slist* more = curl_slist_append(_headers, expect);
    if (more == nullptr) return E_OUTOFMEMORY;
    _headers = more;
  }
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, _request.url.c_str()) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, _options.connectTimeoutMilliseconds) ==
        CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                         _request.heartbeat ? 1L : _options.lowSpeedBytesPerSecond) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, _options.lowSpeedSeconds) == CURLE_OK;
  if (_request.timeoutMilliseconds > 0) {
    ok &= curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, _request.timeoutMilliseconds) == CURLE_OK;
  }
  ok &= curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!_options.caFile.empty()) {
    ok &= curl_easy_setopt(easy, CURLOPT_CAINFO, _options.caFile.c_str()) == CURLE_OK;
  }
  ok &= curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, _error) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_HTTPHEADER, _headers) == CURLE_OK;
  switch (_request.kind) {
    case Request::Body::None: ok &= curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK; break;
    case Request::Body::Whole:
      // The explicit size lets a body with zero bytes inside go out whole, where libcurl would
      // otherwise use strlen. It keeps the pointer without copying, so _request must stay
      // unchanged during the transfer.
      ok &= curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(_request.body.size())) == CURLE_OK;
      ok &= curl_easy_setopt(easy, CURLOPT_POSTFIELDS, _request.body.data()) == CURLE_OK;
      break;
    case Request::Body::Streamed:
      ok &= curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK;
      ok &= curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead) == CURLE_OK;
      ok &= curl_easy_setopt(easy, CURLOPT_READDATA, this) == CURLE_OK;
      // With a size libcurl sends Content-Length; without one an HTTP/1.1 upload is chunked, and
      // only a chunked body has room for a trailer.
      if (_request.streamedSize) {
        ok &= curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                               static_cast<curl_off_t>(*_request.streamedSize)) == CURLE_OK;
      } else {
        ok &= curl_easy_setopt(easy, CURLOPT_TRAILERFUNCTION, &OnTrailer) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_TRAILERDATA, this) == CURLE_OK;
      }
      break;
  }
  if (_request.method != "GET" && _request.method != "POST") {
    ok &= curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, _request.method.c_str()) == CURLE_OK;
  }
  return ok ? S_OK : E_FAIL;
}

// Gets one header line per call, status lines included. After "HTTP/1.1 100 Continue" the blank
// line leaves _finalHeaders false, as 100 is below 200; "HTTP/1.1 200 OK" then starts over, and
// its blank line sets the flag.
size_t KROZUBHttpExchange::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& exchange = *static_cast<KROZUBHttpExchange*>(self);
  const std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/")) {
      // A new answer (after a 100 Continue, the final one) starts its own headers.
      exchange._answerHeaders.clear();
      exchange._finalHeaders = false;
      const std::size_t blank = line.find(' ');
      exchange._status = blank == std::string_view::npos ? 0 : std::atol(line.data() + blank + 1);
    } else if (Trimmed(line).empty()) {
      if (exchange._status >= 200) exchange._finalHeaders = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      exchange._answerHeaders.emplace_back(std::string(Trimmed(line.substr(0, colon))),
                                           std::string(Trimmed(line.substr(colon + 1))));
    }
    return size * count;
  } catch (...) {
    return 0;  // no memory: libcurl ends the transfer with a write error
  }
}

// A block is taken whole or refused whole, and libcurl delivers a refused one again after
// unpausing. With 250000 bytes held, a block of 16384 would make 266384, over the limit of 262144,
// so the download pauses. With nothing held a block is taken whatever its size, so that the reader
// can always get on.
size_t KROZUBHttpExchange::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& exchange = *static_cast<KROZUBHttpExchange*>(self);
  const std::size_t bytes = size * count;
  const std::size_t held = exchange._inbox.size() - exchange._inboxAt;
  if (held > 0 && held + bytes > kInboxLimit) {
    exchange._receivePaused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    if (exchange._inboxAt == exchange._inbox.size()) {
      exchange._inbox.clear();
      exchange._inboxAt = 0;
    }
    exchange._inbox.append(data, bytes);
    return bytes;
  } catch (...) {
    return 0;
  }
}

// Returning 0 tells libcurl that the body is complete, so an empty buffer must pause the upload
// until Send or EndBody resumes it. If 100000 bytes are handed over and libcurl offers room for
// 65536, the calls copy 65536 and then 34464.
size_t KROZUBHttpExchange::OnRead(char* data, size_t size, size_t count, void* self) {
  auto& exchange = *static_cast<KROZUBHttpExchange*>(self);
  if (exchange._outAt < exchange._outSize) {
    const std::size_t bytes = std::min(size * count, exchange._outSize - exchange._outAt);
    std::memcpy(data, exchange._out + exchange._outAt, bytes);
    exchange._outAt += bytes;
    return bytes;
  }
  if (exchange._bodyEnded) return 0;
  exchange._sendPaused = true;
  return CURL_READFUNC_PAUSE;
}

// Runs once OnRead has ended a chunked body; libcurl frees the list itself. ABORT fails the
// transfer instead of letting the body finish without its trailer.
int KROZUBHttpExchange::OnTrailer(curl_slist** list, void* self) {
  auto& exchange = *static_cast<KROZUBHttpExchange*>(self);
  if (exchange._trailer.empty()) return CURL_TRAILERFUNC_OK;
  curl_slist* more = curl_slist_append(*list, exchange._trailer.c_str());
  if (more == nullptr) return CURL_TRAILERFUNC_ABORT;
  *list = more;
  return CURL_TRAILERFUNC_OK;
}

void KROZUBHttpExchange::Pause(bool receive, bool send) {
  // The flags are set before the call because callbacks may run inside it and pause again. Setting
  // them afterwards would erase that, and nobody would resume the transfer.
  _receivePaused = receive;
  _sendPaused = send;
  const int mask = (receive ? CURLPAUSE_RECV : 0) | (send ? CURLPAUSE_SEND : 0);
  // Unpausing may deliver held bytes at once, through the callbacks above.
  if (curl_easy_pause(_handle->Easy(), mask) != CURLE_OK && !_ended) {
    // _added stays true here, so the destructor still takes the transfer out of the multi handle.
    _ended = true;
    _result = CURLE_ABORTED_BY_CALLBACK;
  }
}

void KROZUBHttpExchange::Collect() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(_handle->Multi(), &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == _handle->Easy()) Finish();
    if (_ended) {
      _result = message->data.result;
      break;
    }
  }
}

void KROZUBHttpExchange::Finish() {
  _ended = true;
  // A finished transfer leaves its connection in the multi handle's cache for the next.
  curl_multi_remove_handle(_handle->Multi(), _handle->Easy());
  _added = false;
}

template <class Done>
void KROZUBHttpExchange::Drive(Done done) {
  // libcurl's connect timeout and low-speed limit bound every wait here.
  while (!_ended && !done()) {
    int running = 0;
    if (curl_multi_perform(_handle->Multi(), &running) != CURLM_OK) {
      Finish();
      _result = CURLE_FAILED_INIT;
      return;
    }
    Collect();
    // Tested again before polling, or a condition just met could cost a wait of up to 100 ms.
    if (_ended || done()) return;
    curl_multi_poll(_handle->Multi(), nullptr, 0, 100, nullptr);
  }
}

void KROZUBHttpExchange::Send(const void* data, std::size_t size) {
  _out = static_cast<const char*>(data);
  _outSize = size;
  _outAt = 0;
  if (_sendPaused && !_ended) Pause(_receivePaused, false);
  // A final answer of 300 or above stops the push and the remaining bytes are dropped; an early
  // 2xx does not stop it.
  Drive([&] { return _outAt == _outSize || (_finalHeaders && _status >= 300); });
  // From here on OnRead finds no bytes and pauses, so the caller may release its buffer.
  _out = nullptr;
  _outSize = _outAt = 0;
}

void KROZUBHttpExchange::EndBody(std::string trailer) {
  // Trailer and flag are both set before the pause is lifted, since OnRead and OnTrailer may run
  // inside Pause.
  _trailer = std::move(trailer);
  _bodyEnded = true;
  if (_sendPaused && !_ended) Pause(_receivePaused, false);
}

void KROZUBHttpExchange::AwaitHeaders() {
  if (_sendPaused && !_bodyEnded) return;  // nothing more can come before more bytes
  Drive([&] { return _finalHeaders; });
}

void KROZUBHttpExchange::Receive(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  Drive([&] {
    if (_inboxAt < _inbox.size()) return true;
    // The pause is lifted only when the inbox is empty. Unpausing may fill it at once, hence the
    // second look.
    if (_receivePaused) Pause(false, _sendPaused);
    return _inboxAt < _inbox.size();
  });
  got = std::min(size, _inbox.size() - _inboxAt);
  if (got > 0) std::memcpy(data, _inbox.data() + _inboxAt, got);
  _inboxAt += got;
}

// With a limit of 20000, a first read of 16384 leaves at most 3616 for the next. Returning at the
// limit keeps the subtraction from passing zero. A got of 0 does not tell success from failure;
// Result() does.
void KROZUBHttpExchange::ReceiveAll(std::string& body, std::size_t limit) {
  body.clear();
  char buffer[16384];
  for (;;) {
    std::size_t got = 0;
    Receive(buffer, std::min(sizeof buffer, limit - body.size()), got);
    if (got == 0) return;
    body.append(buffer, got);
    if (body.size() == limit) return;
  }
}

std::string KROZUBHttpExchange::ResultText() const {
  return _error[0] != '\0' ? std::string(_error) : std::string(curl_easy_strerror(_result));
}

// Still answers after the transfer ended, because Finish removes the handle without resetting it.
// False when Start obtained no handle.
bool KROZUBHttpExchange::RequestLeft() const {
  long sent = 0;
  return _handle && curl_easy_getinfo(_handle->Easy(), CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK &&
         sent > 0;
}

std::string KROZUBHttpExchange::Header(std::string_view name) const {
  for (auto it = _answerHeaders.rbegin(); it != _answerHeaders.rend(); ++it) {
    if (SameLetters(it->first, name)) return it->second;
  }
  return {};
}
