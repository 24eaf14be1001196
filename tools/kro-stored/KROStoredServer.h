// KROStoredServer: kro-stored's listener: binds the settings' address, serves the stores
// on a fixed pool of threads (one io_context each; a connection stays on its thread)
// over HTTP/1.1, with TLS 1.2 or later when the settings name a certificate, and stops
// gracefully.
//
// Start returns once the server listens; Url gives the bound address (port 0 works).
// Stop takes no new connections or requests, closes idle connections, lets requests in
// flight finish within stopGraceSeconds, cuts the rest (an upload cut stores nothing),
// discards every session and batch and joins the threads. Start and Stop are called from
// one thread; the server's own threads serve the requests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KROStoredAsio.h"
#include "KROStoredConnections.h"
#include "KROStoredContext.h"
#include "KROStoredSettings.h"

class KROStoredServer {
 public:
  // S_OK with a listening server; E_FAIL with problem (naming the address, the
  // certificate, the log file or the store) when it cannot start; E_OUTOFMEMORY.
  static HRESULT Start(const KROStoredSettings& settings, std::unique_ptr<KROStoredServer>& out,
                       std::string& problem);

  // "http(s)://ADDRESS:PORT", with the bound port.
  const std::string& Url() const { return _url; }
  // Idempotent; also run by the destructor.
  void Stop();

  explicit KROStoredServer(const KROStoredSettings& settings);
  ~KROStoredServer();
  KROStoredServer(const KROStoredServer&) = delete;
  KROStoredServer& operator=(const KROStoredServer&) = delete;

 private:
  HRESULT Listen(std::string& problem);
  // Clears what writers of an s3:// store that died mid-upload left behind (begun before
  // started, when this server began to start: a store has one server) and logs the
  // counts when there were any, or why it stopped. Nothing here fails the start.
  void RemoveLeftovers(const KROStoredStoreSettings& store,
                       std::chrono::system_clock::time_point started);
  boost::asio::awaitable<void> Accept();
  // Starts serving a connection accepted on io.
  void Serve(kro_stored::net::io_context& io, kro_stored::tcp::socket socket);
  void Sweep();

  KROStoredContext _context;
  KROStoredConnections _connections;
  std::optional<kro_stored::net::ssl::context> _tls;
  std::vector<std::unique_ptr<kro_stored::net::io_context>> _contexts;
  std::vector<kro_stored::net::executor_work_guard<kro_stored::net::io_context::executor_type>>
      _work;
  std::optional<kro_stored::tcp::acceptor> _acceptor;
  std::optional<kro_stored::net::steady_timer> _sweeper;
  std::vector<std::thread> _threads;
  std::string _url;
  bool _stopped = false;
};
