// KROStoredExchange: one request and its answer, as the request handlers see them,
// whatever the connection (plain or TLS) beneath.
//
// The connection has read the header when a handler gets the exchange; the body is read
// only through ReadBody, after Continue, so a handler refuses before any body byte
// moves. Every wait is bounded by the connection's timeouts and minimum rate; a failure
// of the connection (timeout, reset, malformed body) comes back as a code, after which
// the handler stops and the connection closes. One exchange is used by one coroutine;
// not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KROStoredAsio.h"
#include "KROStoredRequestLog.h"
#include "KROTypes.h"

class KROStoredExchange {
 public:
  using Header = kro_stored::http::request_header<>;
  using Answer = kro_stored::http::response<kro_stored::http::string_body>;
  using Head = kro_stored::http::response_header<>;

  virtual ~KROStoredExchange() = default;

  // The request's header; the fields of a chunked body's trailer join it once the body
  // is done.
  virtual const Header& Request() const = 0;
  // A field of the request (empty when absent), its target, and whether its body is
  // chunked.
  std::string_view Field(kro_stored::http::field field) const { return View(Request()[field]); }
  std::string_view Field(std::string_view name) const {
    return View(Request()[boost::beast::string_view(name.data(), name.size())]);
  }
  std::string_view Target() const { return View(Request().target()); }
  virtual bool Chunked() const = 0;
  // The peer's address and port, for the log.
  virtual const std::string& Peer() const = 0;
  // The record of this request, which the handler fills (store, operation, stream, bytes).
  virtual KROStoredLogRecord& Record() = 0;
  // Whether the request's body has been read to its end (also when it has none).
  virtual bool BodyDone() const = 0;

  // Sends "100 Continue" when the request asked for it; S_OK otherwise.
  virtual boost::asio::awaitable<HRESULT> Continue() = 0;
  // Reads up to size body bytes into data; got 0 at the end of the body. Fails with
  // KRO_E_ZUB_TIMEOUT (too slow, too long) or E_INVALIDARG (a malformed body, or the peer
  // went away before the end).
  virtual boost::asio::awaitable<HRESULT> ReadBody(char* data, std::size_t size,
                                                   std::size_t& got) = 0;
  // Whether bytes past the body's end already came (the protocol has no pipelining: a
  // body longer than announced); when they did, the connection ends after the answer.
  virtual bool MoreBytesCame() = 0;

  // Sends a whole answer (its length set here). The connection stays open for the next
  // request only when the body was read to its end and the server is not stopping.
  virtual boost::asio::awaitable<HRESULT> Send(Answer& answer) = 0;
  // Sends head with a body of length bytes, which then come through SendBody; with a
  // body, the head goes out with the first SendBody, in the same write.
  virtual boost::asio::awaitable<HRESULT> SendHead(Head& head, std::uint64_t length) = 0;
  virtual boost::asio::awaitable<HRESULT> SendBody(const char* data, std::size_t size) = 0;
  // Sends head at once with a chunked body of unknown length: each SendBody is one chunk
  // (size above 0), EndBody the last. A connection whose chunked body was not ended
  // closes after the request. The result of the write.
  virtual boost::asio::awaitable<HRESULT> SendChunkedHead(Head& head) = 0;
  virtual boost::asio::awaitable<HRESULT> EndBody() = 0;

 private:
  static std::string_view View(boost::beast::string_view text) {
    return {text.data(), text.size()};
  }
};
