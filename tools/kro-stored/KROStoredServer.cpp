/*
 * Runs the server's whole life. Listen opens the log, loads TLS, binds, opens the stores and only
 * then starts the threads, so the setup itself needs no locking. The acceptor and the sweep timer
 * live on the first io_context, while accepted connections are dealt out over all contexts in
 * turn. Stop takes things down in an order that matters: the acceptor, the connections with their
 * grace, the workers, the io threads, and last the sessions.
 */
#include "KROStoredServer.h"

#include <openssl/ssl.h>

#include <chrono>
#include <ctime>

#include "KROExceptionResult.h"
#include "KROResultText.h"
#include "KROStoredConnection.h"
#include "KROStoredS3Keys.h"
#include "KROThreadError.h"

using namespace kro_stored;

namespace {
std::chrono::steady_clock::duration Span(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}
}  // namespace

KROStoredServer::KROStoredServer(const KROStoredSettings& settings)
    : _context(settings), _connections(settings.limits.connections) {}

KROStoredServer::~KROStoredServer() { Stop(); }

HRESULT KROStoredServer::Start(const KROStoredSettings& settings,
                               std::unique_ptr<KROStoredServer>& out, std::string& problem) {
  out.reset();
  try {
    auto server = std::make_unique<KROStoredServer>(settings);
    const HRESULT hr = server->Listen(problem);
    if (FAILED(hr)) return hr;
    out = std::move(server);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& error) {
    problem = std::string("the store server cannot start: ") + error.what();
    return E_FAIL;
  }
}

HRESULT KROStoredServer::Listen(std::string& problem) {
  // Taken before anything is served, so the uploads of this server's own requests begin after it.
  const auto started = std::chrono::system_clock::now();
  const KROStoredSettings& settings = _context.settings;
  const std::string where = settings.file.empty() ? "the settings" : settings.file;
  if (const HRESULT hr = _context.log.Open(settings.log); FAILED(hr)) {
    problem = where + ": \"log\" names " + settings.log +
              ", which cannot be opened: " + KRODescribeResult(hr).Text();
    return E_FAIL;
  }
  if (settings.Tls()) {
    _tls.emplace(net::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(_tls->native_handle(), TLS1_2_VERSION);
    _tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_compression);
    boost::system::error_code error;
    _tls->use_certificate_chain_file(settings.certificate, error);
    if (!error) _tls->use_private_key_file(settings.key, net::ssl::context::pem, error);
    if (error) {
      problem = where + ": tls: the certificate " + settings.certificate + " or the key " +
                settings.key + " cannot be used: " + error.message();
      return E_FAIL;
    }
  }
  // One thread runs each context, hence the hint of 1. The work guard keeps run() from returning
  // while a context has no connection yet.
  for (unsigned i = 0; i < settings.threads; ++i) {
    _contexts.push_back(std::make_unique<net::io_context>(1));
    _work.push_back(net::make_work_guard(*_contexts.back()));
  }
  const net::ip::address address = net::ip::make_address(settings.address);
  boost::system::error_code error;
  _acceptor.emplace(*_contexts[0]);
  const tcp::endpoint endpoint(address, settings.port);
  _acceptor->open(endpoint.protocol(), error);
  if (!error) _acceptor->set_option(net::socket_base::reuse_address(true), error);
  if (!error) _acceptor->bind(endpoint, error);
  if (!error) _acceptor->listen(net::socket_base::max_listen_connections, error);
  if (error) {
    problem = where + ": listen: cannot listen on " + settings.address + " port " +
              std::to_string(settings.port) + ": " + error.message();
    return E_FAIL;
  }
  // An IPv6 address is bracketed, as its own colons would otherwise run into the port. The port is
  // read back from the acceptor because a setting of 0 lets the system choose one.
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  _url = std::string(settings.Tls() ? "https" : "http") + "://" + host + ":" +
         std::to_string(_acceptor->local_endpoint().port());
  // Stores open after the bind because a default action URL contains the bound port, and before
  // the threads run, so no request sees a half-filled map.
  for (const KROStoredStoreSettings& entry : settings.stores) {
    std::unique_ptr<KROStoredStore> store;
    const std::string actionUrl =
        entry.actionUrl.empty() ? _url + "/stores/" + entry.name : entry.actionUrl;
    if (FAILED(KROStoredStore::Open(entry, actionUrl, store))) {
      problem = where + ": store " + entry.name + ": its backend cannot be opened";
      return E_FAIL;
    }
    _context.stores.emplace(entry.name, std::move(store));
    if (KROStoredS3Keys::IsS3(entry.backend)) RemoveLeftovers(entry, started);
  }
  // Nothing runs yet: the accept loop and the sweep handler wait for the first context's thread to
  // call run().
  net::co_spawn(*_contexts[0], Accept(), net::detached);
  _sweeper.emplace(*_contexts[0]);
  Sweep();
  for (auto& context : _contexts) {
    _threads.emplace_back([&io = *context] { io.run(); });
  }
  _context.log.Note("start", "kro-stored listening on " + _url);
  return S_OK;
}

void KROStoredServer::RemoveLeftovers(const KROStoredStoreSettings& store,
                                      std::chrono::system_clock::time_point started) {
  KROZUBS3Swept swept;
  const HRESULT hr = KROStoredS3Keys::RemoveLeftovers(store.backend, started, swept);
  // Silent only after a sweep that succeeded, reached the end and counted nothing; 0 staged, 0
  // uploads and 1 failed is still logged.
  if (SUCCEEDED(hr) && swept.finished && swept.staged + swept.uploads + swept.failed == 0) return;
  // Counts only: the keys name streams.
  std::string detail = "store " + store.name + ": removed " + std::to_string(swept.staged) +
                       " staged objects and aborted " + std::to_string(swept.uploads) +
                       " unfinished uploads an earlier server left";
  if (swept.failed > 0) detail += "; " + std::to_string(swept.failed) + " could not be removed";
  if (!swept.finished) detail += "; more remain, for the next start";
  if (FAILED(hr)) {
    detail += "; stopped: " +
              KROThreadError::TextFor(hr, KROUnicodeString("listing the leftovers")).str();
  }
  _context.log.Note("leftovers", detail);
}

boost::asio::awaitable<void> KROStoredServer::Accept() {
  for (std::size_t next = 0;; ++next) {
    // With 3 contexts, connections land on 0, 1, 2, then 0 again. A failed accept uses up a turn
    // too.
    net::io_context& io = *_contexts[next % _contexts.size()];
    boost::system::error_code error;
    tcp::socket socket =
        co_await _acceptor->async_accept(io, net::redirect_error(net::use_awaitable, error));
    // Closing the acceptor aborts the pending accept; the is_open test also ends the loop when an
    // accept had already completed before the close.
    if (error == net::error::operation_aborted || !_acceptor->is_open()) co_return;
    if (error) {
      // A connection gone before it was taken, or no descriptor left (EMFILE): a pause,
      // so that a lasting shortage does not spin.
      net::steady_timer pause(*_contexts[0], std::chrono::milliseconds(50));
      co_await pause.async_wait(net::redirect_error(net::use_awaitable, error));
      continue;
    }
    // A connection that cannot be set up (no memory) is closed as its socket goes.
    KROGuardQuietly([&] { Serve(io, std::move(socket)); });
  }
}

void KROStoredServer::Serve(net::io_context& io, tcp::socket socket) {
  boost::system::error_code error;
  socket.set_option(tcp::no_delay(true), error);
  const auto remote = socket.remote_endpoint(error);
  const std::string peer =
      error ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
  const bool refuse = _connections.Stopping();
  beast::tcp_stream stream(std::move(socket));
  if (_tls) {
    auto connection = std::make_shared<KROStoredTlsConnection>(
        _context, _connections, beast::ssl_stream<beast::tcp_stream>(std::move(stream), *_tls),
        peer);
    net::co_spawn(io, KROStoredTlsConnection::Run(std::move(connection), refuse), net::detached);
  } else {
    auto connection =
        std::make_shared<KROStoredPlainConnection>(_context, _connections, std::move(stream), peer);
    net::co_spawn(io, KROStoredPlainConnection::Run(std::move(connection), refuse), net::detached);
  }
}

void KROStoredServer::Sweep() {
  // A quarter of the idle limit, kept between 0.05 and 60 seconds: a limit of 20 gives 5, a limit
  // of 600 gives 60 instead of 150.
  const double period =
      std::max(0.05, std::min(60.0, _context.settings.limits.sessionIdleSeconds / 4));
  _sweeper->expires_after(Span(period));
  _sweeper->async_wait([this](const boost::system::error_code& error) {
    // Cancelling the timer completes the wait with an error, which ends the chain. Otherwise the
    // next wait is armed only after the sweep, so two timed sweeps never overlap.
    if (error) return;
    _context.sessions.Sweep(static_cast<std::int64_t>(std::time(nullptr)));
    Sweep();
  });
}

void KROStoredServer::Stop() {
  // Without threads the start failed before serving, so there is nothing to wait for or join.
  if (_stopped || _threads.empty()) return;
  _stopped = true;
  _context.stopping = true;
  // Posted because the acceptor and the timer are used on the first context's thread, and one asio
  // object must not be used from two threads at once.
  net::post(*_contexts[0], [this] {
    boost::system::error_code ignored;
    _acceptor->close(ignored);
    _sweeper->cancel();
  });
  _connections.BeginStop();
  const auto graceEnd =
      std::chrono::steady_clock::now() + Span(_context.settings.limits.stopGraceSeconds);
  // Connections that outlast the grace are cut and given up to 5 more seconds; the stop then goes
  // on whatever the second wait answers.
  if (!_connections.WaitGone(graceEnd)) {
    _connections.CutAll();
    _connections.WaitGone(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
  // Before the io threads stop: a stat still on the workers hands its coroutine back.
  _context.workers.Stop();
  // Without the guards run() could still wait for pending handlers; stop() makes it return despite
  // them, so the joins below do not depend on those handlers finishing.
  _work.clear();
  for (auto& context : _contexts) context->stop();
  for (std::thread& thread : _threads) thread.join();
  _threads.clear();
  // After the joins no io thread is left to add another session.
  _context.sessions.Clear();
  _context.log.Note("stop", "kro-stored stopped");
}
