/*
 * Drives one client connection, plain or TLS, from its first byte to its close, as a single
 * coroutine. Run holds the connection alive while Serve loops: NextHeader parses a header, the
 * handler reads the body and answers through the exchange methods, and Serve then decides whether
 * another request may follow. Within a request, Arm sets the timer before a wait and Moved judges
 * body transfers after it, both using _opStart, _deadline and the rate window. _broken, _overrun,
 * _bodyLeft and _chunksOpen record why the stream can no longer carry another request.
 */
#include "KROStoredConnection.h"

#include <algorithm>
#include <limits>

#include "KROStoredReply.h"
#include "KROStoredRequests.h"

using namespace kro_stored;
using boost::asio::awaitable;

namespace {
constexpr std::size_t kReadReserve = 64 * 1024;
// A refused body still coming is read and dropped for at most this long, so that the
// client reads the answer instead of a reset; none of it reaches a store.
constexpr std::size_t kLingerBytes = 1024 * 1024;

// Guards the if constexpr branches below: async_handshake and async_shutdown exist only on the TLS
// stream, so they must not be compiled for the plain one.
template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

std::chrono::steady_clock::duration Span(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}
}  // namespace

template <class Stream>
KROStoredConnection<Stream>::KROStoredConnection(KROStoredContext& context,
                                                 KROStoredConnections& connections, Stream stream,
                                                 std::string peer)
    : _context(context),
      _connections(connections),
      _stream(std::move(stream)),
      _peer(std::move(peer)) {
  // Beast reads max(512, capacity - size) bytes per receive: a small buffer makes every
  // receive small and a large upload slow.
  _buffer.reserve(kReadReserve);
}

template <class Stream>
beast::tcp_stream& KROStoredConnection<Stream>::Lowest() {
  // The TCP layer owns both the timer and the socket, so timeouts are set there even under TLS.
  return beast::get_lowest_layer(_stream);
}

template <class Stream>
void KROStoredConnection<Stream>::Cut() {
  // The close is posted to the stream's executor because the socket must not be touched from the
  // calling thread while the coroutine uses it. The pending operation then fails and the coroutine
  // ends by itself. The weak pointer lets a cut that arrives after the connection is gone do
  // nothing.
  std::weak_ptr<KROStoredConnection> self = this->weak_from_this();
  net::post(Lowest().get_executor(), [self] {
    if (auto connection = self.lock()) {
      boost::system::error_code ignored;
      connection->Lowest().socket().close(ignored);
    }
  });
}

template <class Stream>
void KROStoredConnection<Stream>::Arm() {
  // Moved measures from this moment, so Arm must come directly before the operation it times. With
  // a 10 s window and 3 s left to the deadline the timer is 3 s; with the deadline already past it
  // is zero, never negative.
  _opStart = Clock::now();
  const auto window = Span(_context.settings.limits.headerTimeoutSeconds);
  // No wait on the peer lasts a whole window, and none passes the request's deadline.
  Lowest().expires_after(
      std::max(Clock::duration::zero(), std::min(_opStart + window, _deadline) - _opStart));
}

template <class Stream>
HRESULT KROStoredConnection<Stream>::Moved(std::size_t bytes) {
  const auto now = Clock::now();
  _windowBytes += bytes;
  _windowTime += now - _opStart;
  // Only the time spent waiting on the peer counts: the store's own work (a sync, a
  // commit) never makes a client look slow.
  const double seconds = std::chrono::duration<double>(_windowTime).count();
  // Waits are summed until they fill a window, so short stalls average out. With a 10 s window and
  // a minimum of 1000 bytes per second, two waits of 6 s make 12 s and must have moved 12000
  // bytes.
  if (seconds >= _context.settings.limits.headerTimeoutSeconds) {
    if (static_cast<double>(_windowBytes) <
        static_cast<double>(_context.settings.limits.minBytesPerSecond) * seconds) {
      return KRO_E_ZUB_TIMEOUT;
    }
    // A new window starts from nothing, so an earlier fast stretch cannot pay for a later stall.
    _windowTime = Clock::duration::zero();
    _windowBytes = 0;
  }
  return now >= _deadline ? KRO_E_ZUB_TIMEOUT : S_OK;
}

template <class Stream>
HRESULT KROStoredConnection<Stream>::Failed(const boost::system::error_code& error) {
  // Serve does not reset _broken between requests: one failed operation rules out reuse for good.
  _broken = true;
  return error == beast::error::timeout ? KRO_E_ZUB_TIMEOUT : E_INVALIDARG;
}

template <class Stream>
bool KROStoredConnection<Stream>::KeepAlive() const {
  // The body must be read to its end, or its remaining bytes would be parsed as the next header.
  // Send and the head methods ask this to fill in the Connection field, and Serve asks again after
  // the handler, since a stop may have begun in between.
  return !_broken && !_overrun && _parser->keep_alive() && _parser->is_done() &&
         !_connections.Stopping();
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::Continue() {
  if (_continued || _parser->get()[http::field::expect] != "100-continue") co_return S_OK;
  // Set before the write, so a second call in the same request sends nothing. _answered stays
  // false, because this interim response is not the answer.
  _continued = true;
  http::response<http::empty_body> answer{http::status::continue_, 11};
  boost::system::error_code error;
  Arm();
  co_await http::async_write(_stream, answer, net::redirect_error(net::use_awaitable, error));
  co_return error ? Failed(error) : S_OK;
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::ReadBody(char* data, std::size_t size,
                                                         std::size_t& got) {
  got = 0;
  // A read that yields no body bytes while more are to come is repeated, so the caller can take
  // got 0 as the end of the body.
  while (got == 0 && !_parser->is_done()) {
    auto& body = _parser->get().body();
    body.data = data;
    body.size = size;
    boost::system::error_code error;
    Arm();
    co_await http::async_read(_stream, _buffer, *_parser,
                              net::redirect_error(net::use_awaitable, error));
    // need_buffer only means that the caller's buffer is full; the next call goes on from there.
    if (error == http::error::need_buffer) error = {};
    if (error) co_return Failed(error);
    // The parser lowers body.size to the room left: 65536 offered and 60000 left means 5536 bytes
    // read.
    got = size - body.size;
    const HRESULT rate = Moved(got);
    if (FAILED(rate)) {
      _broken = true;
      co_return rate;
    }
  }
  co_return S_OK;
}

template <class Stream>
bool KROStoredConnection<Stream>::MoreBytesCame() {
  bool more = _buffer.size() > 0;
  // Under TLS, bytes waiting on the socket are records that need not carry request data (a closing
  // alert, for instance), so only decrypted bytes in _buffer count there.
  if constexpr (!kTls<Stream>) {
    boost::system::error_code error;
    more = more || Lowest().socket().available(error) > 0;
  }
  // Bytes past a body are never read as a request of their own: the connection ends
  // after this answer.
  _overrun = _overrun || more;
  return more;
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::Send(Answer& answer) {
  // Set before the write, so that a failed write still logs the status that was attempted. Moved
  // is not called here: the whole answer has to go out within the one wait that Arm allows.
  _answered = true;
  _record.status = answer.result_int();
  answer.keep_alive(KeepAlive());
  answer.prepare_payload();
  boost::system::error_code error;
  Arm();
  co_await http::async_write(_stream, answer, net::redirect_error(net::use_awaitable, error));
  co_return error ? Failed(error) : S_OK;
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::SendHead(Head& head, std::uint64_t length) {
  _answered = true;
  _record.status = head.result_int();
  _body.emplace();
  _body->base() = head;
  _body->content_length(length);
  _body->keep_alive(KeepAlive());
  _body->body().data = nullptr;
  // With length 0 the message is complete and the write below finishes it; otherwise the
  // serializer will expect data from SendBody.
  _body->body().more = length > 0;
  _bodyLeft = length;
  // The serializer refers to *_body and does not copy it, which is how SendBody and EndBody feed
  // it by changing the body's fields.
  _serializer.emplace(*_body);
  // With a body, the head waits for its first bytes: one write carries both (a small
  // stream goes out whole in one send).
  if (length > 0) co_return S_OK;
  co_return co_await WriteSerialized(0);
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::SendBody(const char* data, std::size_t size) {
  // A body of announced length is never overrun: with 10 bytes left and 64 offered, 10 go out and
  // more becomes false. Chunked bodies have no such cap.
  if (!_chunksOpen) {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, _bodyLeft));
    _bodyLeft -= size;
  }
  auto& body = _body->body();
  // buffer_body has one non-const pointer for both parsing and serializing; the serializer only
  // reads through it.
  body.data = const_cast<char*>(data);
  body.size = size;
  body.more = _chunksOpen || _bodyLeft > 0;
  co_return co_await WriteSerialized(size);
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::SendChunkedHead(Head& head) {
  _answered = true;
  _record.status = head.result_int();
  _body.emplace();
  _body->base() = head;
  _body->chunked(true);
  _body->keep_alive(KeepAlive());
  _body->body().data = nullptr;
  // No data but more to come: the serializer sends the head alone and stops with need_buffer,
  // which WriteSerialized takes as success.
  _body->body().more = true;
  _chunksOpen = true;
  _serializer.emplace(*_body);
  co_return co_await WriteSerialized(0);
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::EndBody() {
  auto& body = _body->body();
  body.data = nullptr;
  body.size = 0;
  body.more = false;
  const HRESULT hr = co_await WriteSerialized(0);
  // Cleared only once the last chunk is out, since until then the client cannot tell where the
  // body ends.
  if (SUCCEEDED(hr)) _chunksOpen = false;
  co_return hr;
}

template <class Stream>
awaitable<HRESULT> KROStoredConnection<Stream>::WriteSerialized(std::size_t size) {
  boost::system::error_code error;
  Arm();
  co_await http::async_write(_stream, *_serializer, net::redirect_error(net::use_awaitable, error));
  // The serializer has sent all it was given and waits for the next piece, which is the normal
  // result for any part but the last.
  if (error == http::error::need_buffer) error = {};
  if (error) co_return Failed(error);
  const HRESULT rate = Moved(size);
  if (FAILED(rate)) _broken = true;
  co_return rate;
}

template <class Stream>
awaitable<bool> KROStoredConnection<Stream>::NextHeader(bool first) {
  const KROStoredLimits& limits = _context.settings.limits;
  boost::system::error_code error;
  // The wait for a request's first bytes gets the idle timeout, or the header timeout on a new
  // connection; the rest of the header then gets a header timeout of its own. Bytes already
  // buffered belong to the next header, so the wait is skipped.
  if (_buffer.size() == 0) {
    Lowest().expires_after(Span(first ? limits.headerTimeoutSeconds : limits.idleTimeoutSeconds));
    const std::size_t got = co_await _stream.async_read_some(
        _buffer.prepare(kReadReserve), net::redirect_error(net::use_awaitable, error));
    if (error) co_return false;
    _buffer.commit(got);
  }
  // A parser serves one message only, so each request gets a new one, while _buffer stays because
  // a read may take in bytes past the header.
  _parser.emplace();
  _parser->header_limit(static_cast<std::uint32_t>(limits.headerBytes));
  // Bodies are streamed, never held; in Boost 1.74 boost::none would set the limit to 0.
  _parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  Lowest().expires_after(Span(limits.headerTimeoutSeconds));
  co_await http::async_read_header(_stream, _buffer, *_parser,
                                   net::redirect_error(net::use_awaitable, error));
  // A body framed two ways, or by a coding other than chunked alone, is read differently
  // by different parties (request smuggling): refused.
  const auto& fields = _parser->get();
  const bool ambiguous = !error && fields.count(http::field::transfer_encoding) > 0 &&
                         (fields.count(http::field::content_length) > 0 ||
                          fields.count(http::field::transfer_encoding) > 1 ||
                          !beast::iequals(fields[http::field::transfer_encoding], "chunked"));
  // A timeout, a closed or reset stream, or a socket closed by Cut ends the connection silently.
  // Other errors get an answer: 431 for a header over the limit, 400 for the rest.
  if (ambiguous || error == http::error::header_limit ||
      (error && error != beast::error::timeout && error != http::error::end_of_stream &&
       error != net::error::eof && error != net::error::operation_aborted &&
       error != net::error::connection_reset && error != net::error::bad_descriptor)) {
    const bool tooLarge = error == http::error::header_limit;
    Answer answer{
        tooLarge ? http::status::request_header_fields_too_large : http::status::bad_request, 11};
    answer.set(http::field::content_type, "application/json");
    answer.body() = KROStoredReply::ErrorBody(
        E_INVALIDARG, tooLarge ? "the request's header is larger than the server takes"
                               : "the request's header is malformed");
    answer.keep_alive(false);
    answer.prepare_payload();
    // Arm would be wrong here: _deadline is set only after a header is accepted, so it is unset or
    // belongs to the previous request.
    Lowest().expires_after(Span(limits.headerTimeoutSeconds));
    boost::system::error_code ignored;
    co_await http::async_write(_stream, answer, net::redirect_error(net::use_awaitable, ignored));
    // Serve leaves its loop without logging when no header is accepted, so this answer is logged
    // here.
    _record = {};
    _record.peer = _peer;
    _record.status = answer.result_int();
    _context.log.Write(_record);
    co_return false;
  }
  co_return !error;
}

template <class Stream>
awaitable<void> KROStoredConnection<Stream>::Close(bool bodyLeft) {
  boost::system::error_code ignored;
  if constexpr (kTls<Stream>) {
    // The TLS shutdown also waits for the peer's closing alert, so a silent peer must not hold the
    // connection for long.
    Lowest().expires_after(Span(std::min(1.0, _context.settings.limits.headerTimeoutSeconds)));
    co_await _stream.async_shutdown(net::redirect_error(net::use_awaitable, ignored));
  } else {
    // Only the sending side is shut, so the client sees the end of the answer while its own bytes
    // can still be drained.
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (bodyLeft) {
      std::vector<char> drop(kReadReserve);
      Lowest().expires_after(Span(std::min(1.0, _context.settings.limits.headerTimeoutSeconds)));
      // The timer is set once for the whole loop: draining ends after a second at most, after 1
      // MiB, or when the peer stops, whichever comes first.
      for (std::size_t dropped = 0; dropped < kLingerBytes;) {
        const std::size_t got = co_await _stream.async_read_some(
            net::buffer(drop), net::redirect_error(net::use_awaitable, ignored));
        if (ignored) break;
        dropped += got;
      }
    }
  }
  Lowest().socket().close(ignored);
}

template <class Stream>
awaitable<void> KROStoredConnection<Stream>::Refuse() {
  // Written directly and not through Send, which asks KeepAlive and so needs a parser; none exists
  // before the first header.
  Answer answer{http::status::service_unavailable, 11};
  answer.set(http::field::content_type, "application/json");
  answer.body() = KROStoredReply::ErrorBody(
      KRO_E_ZUB_RETRYABLE, "the store server has as many connections as it takes, or is stopping");
  answer.keep_alive(false);
  answer.prepare_payload();
  boost::system::error_code ignored;
  co_await http::async_write(_stream, answer, net::redirect_error(net::use_awaitable, ignored));
  co_await Close(false);
}

template <class Stream>
awaitable<void> KROStoredConnection<Stream>::Run(std::shared_ptr<KROStoredConnection> connection,
                                                 bool refuse) {
  try {
    // The shared pointer lives in this coroutine's frame, so the object outlasts every suspension
    // inside Serve.
    co_await connection->Serve(refuse);
  } catch (...) {
    // No memory, or a fault of one request: this connection ends, the server goes on.
    boost::system::error_code ignored;
    connection->Lowest().socket().close(ignored);
  }
  // An id of 0 means that it was never registered: the handshake failed or it was refused.
  // Otherwise this removal is what lets WaitGone finish.
  if (connection->_id != 0) connection->_connections.Remove(connection->_id);
}

template <class Stream>
awaitable<void> KROStoredConnection<Stream>::Serve(bool refuse) {
  const KROStoredLimits& limits = _context.settings.limits;
  if constexpr (kTls<Stream>) {
    boost::system::error_code error;
    Lowest().expires_after(Span(limits.headerTimeoutSeconds));
    co_await _stream.async_handshake(net::ssl::stream_base::server,
                                     net::redirect_error(net::use_awaitable, error));
    if (error) co_return;
  }
  // Registering after the handshake keeps a peer that never completes it from taking a place. _id
  // stays 0 both when refuse is set and when Add finds no room, and either way leads to Refuse.
  if (!refuse) {
    std::weak_ptr<KROStoredConnection> weak = this->weak_from_this();
    _id = _connections.Add([weak] {
      if (auto connection = weak.lock()) connection->Cut();
    });
  }
  if (_id == 0) {
    co_await Refuse();
    co_return;
  }
  for (bool first = true;; first = false) {
    if (!co_await NextHeader(first)) break;
    const auto started = Clock::now();
    // Counted from the end of the header, so idle time between requests is not charged to the
    // request.
    _deadline = started + Span(limits.requestTimeoutSeconds);
    _windowTime = Clock::duration::zero();
    _windowBytes = 0;
    _continued = _answered = _overrun = false;
    _record = {};
    _record.peer = _peer;
    if (!_connections.SetBusy(_id, true)) {
      Answer answer{http::status::service_unavailable, 11};
      answer.set(http::field::content_type, "application/json");
      answer.body() =
          KROStoredReply::ErrorBody(KRO_E_ZUB_RETRYABLE, "the store server is stopping");
      // Set before Send, so that KeepAlive is false and the answer announces the close.
      _broken = true;
      co_await Send(answer);
    } else {
      co_await KROStoredRequests::Handle(_context, *this);
    }
    // A body cut short (a failed read of the stream) ends the connection: the client
    // sees fewer bytes than announced.
    const bool keep = _answered && !_broken && _bodyLeft == 0 && !_chunksOpen && KeepAlive();
    // The resets come after keep is computed, because it reads _bodyLeft and _chunksOpen. If 600
    // of 1000 announced bytes went out, _bodyLeft is 400 and the connection ends.
    _body.reset();
    _serializer.reset();
    _bodyLeft = 0;
    _chunksOpen = false;
    _record.durationMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (!_answered) _record.status = 0;  // cut before any answer
    _context.log.Write(_record);
    _connections.SetBusy(_id, false);
    // Stopping is asked again after the connection is marked idle: a BeginStop that ran while it
    // was busy did not cut it, and it would otherwise sit out the idle timeout.
    if (!keep || _connections.Stopping()) {
      co_await Close(!_broken && (!_parser->is_done() || _overrun));
      break;
    }
  }
}

// The member definitions are in this source and the header declares both instantiations extern, so
// they must be emitted here; another stream type would not link.
template class KROStoredConnection<beast::tcp_stream>;
template class KROStoredConnection<beast::ssl_stream<beast::tcp_stream>>;
