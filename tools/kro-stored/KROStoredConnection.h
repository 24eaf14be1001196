// KROStoredConnection: one client connection, plain (beast::tcp_stream) or TLS
// (beast::ssl_stream over it), in one code path: it reads each request's header under
// the header timeout, waits between requests under the idle timeout, bounds each request
// by the request timeout and cuts a peer that moves fewer than minBytesPerSecond over a
// header-timeout window; it hands each request to KROStoredRequests as an exchange and
// logs one line per request.
//
// A connection lives in its own coroutine on one io_context thread; Cut may be called
// from any thread. Instantiated for the two stream types only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "KROStoredAsio.h"
#include "KROStoredConnections.h"
#include "KROStoredContext.h"
#include "KROStoredExchange.h"

template <class Stream>
class KROStoredConnection final : public KROStoredExchange,
                                  public std::enable_shared_from_this<KROStoredConnection<Stream>> {
 public:
  using Clock = std::chrono::steady_clock;

  KROStoredConnection(KROStoredContext& context, KROStoredConnections& connections, Stream stream,
                      std::string peer);

  // Serves connection until it ends (the peer closes, a timeout, a cut, a stop), holding
  // it meanwhile. With refuse, it answers 503 at once and closes (too many connections).
  static boost::asio::awaitable<void> Run(std::shared_ptr<KROStoredConnection> connection,
                                          bool refuse);

  const Header& Request() const override { return _parser->get().base(); }
  const std::string& Peer() const override { return _peer; }
  KROStoredLogRecord& Record() override { return _record; }
  bool BodyDone() const override { return _parser->is_done(); }
  bool Chunked() const override { return _parser->chunked(); }
  boost::asio::awaitable<HRESULT> Continue() override;
  boost::asio::awaitable<HRESULT> ReadBody(char* data, std::size_t size, std::size_t& got) override;
  bool MoreBytesCame() override;
  boost::asio::awaitable<HRESULT> Send(Answer& answer) override;
  boost::asio::awaitable<HRESULT> SendHead(Head& head, std::uint64_t length) override;
  boost::asio::awaitable<HRESULT> SendBody(const char* data, std::size_t size) override;
  boost::asio::awaitable<HRESULT> SendChunkedHead(Head& head) override;
  boost::asio::awaitable<HRESULT> EndBody() override;

 private:
  using Parser = kro_stored::http::request_parser<kro_stored::http::buffer_body>;
  using Body = kro_stored::http::response<kro_stored::http::buffer_body>;
  using Serializer = kro_stored::http::response_serializer<kro_stored::http::buffer_body>;

  kro_stored::beast::tcp_stream& Lowest();
  void Cut();
  // Arms the stream's timer for the next wait on the peer: at most one rate window,
  // within the request's deadline.
  void Arm();
  // Counts the bytes the last wait moved and the time it took; KRO_E_ZUB_TIMEOUT when a
  // window of waiting moved fewer bytes than the minimum rate asks, or the deadline passed.
  HRESULT Moved(std::size_t bytes);
  HRESULT Failed(const boost::system::error_code& error);
  bool KeepAlive() const;
  // Reads the next request's header: false when the connection is to end.
  boost::asio::awaitable<bool> NextHeader(bool first);
  boost::asio::awaitable<void> Close(bool bodyLeft);
  boost::asio::awaitable<void> Refuse();
  boost::asio::awaitable<void> Serve(bool refuse);

  KROStoredContext& _context;
  KROStoredConnections& _connections;
  Stream _stream;
  const std::string _peer;
  std::uint64_t _id = 0;
  kro_stored::beast::flat_buffer _buffer;
  std::optional<Parser> _parser;
  KROStoredLogRecord _record;
  Clock::time_point _deadline;
  Clock::time_point _opStart;
  Clock::duration _windowTime{};
  std::uint64_t _windowBytes = 0;
  bool _continued = false;
  bool _answered = false;
  bool _broken = false;
  bool _overrun = false;  // bytes came past the request's body
  std::optional<Body> _body;
  std::optional<Serializer> _serializer;
  std::uint64_t _bodyLeft = 0;
  bool _chunksOpen = false;  // a chunked body whose last chunk has not gone out
  // Writes what the serializer holds (the head, a chunk, the last chunk) and counts size
  // body bytes against the minimum rate.
  boost::asio::awaitable<HRESULT> WriteSerialized(std::size_t size);
};

using KROStoredPlainConnection = KROStoredConnection<boost::beast::tcp_stream>;
using KROStoredTlsConnection =
    KROStoredConnection<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
extern template class KROStoredConnection<boost::beast::tcp_stream>;
extern template class KROStoredConnection<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
