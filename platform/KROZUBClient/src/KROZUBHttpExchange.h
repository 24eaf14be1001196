// KROZUBHttpExchange: one HTTP request and its answer over a pooled handle, driven from
// the caller's thread: a streamed body is pushed as the caller hands bytes (the upload
// pauses when it has none), the answer's body is pulled as the caller reads (the
// download pauses when the caller's share is full), so memory stays bounded whatever
// the size. The handle goes back to its pool at the end; an exchange ended before its
// transfer finished cuts it, and its connection is closed (a body cut short stores
// nothing on the server).
//
// Failures are not recorded here: the caller reads Result(), Status() and the body and
// words them (KROZUBHttpFailure). Not thread-safe: one thread at a time.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KROTypes.h"
#include "KROZUBHttpOptions.h"
#include "KROZUBHttpPool.h"

class KROZUBHttpExchange {
 public:
  struct Request {
    std::string method = "GET";
    std::string url;
    std::string shown;                 // url as texts may show it: no session, ticket or credential
    std::vector<std::string> headers;  // "Name: value"
    // The body: none, whole (sent from body) or streamed through Send and EndBody, with
    // Content-Length streamedSize when given, else chunked (and then a trailer may follow).
    enum class Body { None, Whole, Streamed } kind = Body::None;
    std::string body;
    std::optional<std::uint64_t> streamedSize;
    bool expectContinue = false;   // "Expect: 100-continue" (curl's own choice is removed)
    long timeoutMilliseconds = 0;  // for the whole exchange; 0: only the settings' limits
    // The server keeps the answer alive with blanks while it works (a batch commit, an
    // adopt): the low-speed limit is 1 byte/s over lowSpeedSeconds, so that a long wait
    // for a live server goes on and a dead one is still noticed.
    bool heartbeat = false;
  };

  KROZUBHttpExchange(std::shared_ptr<KROZUBHttpPool> pool, const KROZUBHttpOptions& options);
  ~KROZUBHttpExchange();  // cuts a transfer still under way
  KROZUBHttpExchange(const KROZUBHttpExchange&) = delete;
  KROZUBHttpExchange& operator=(const KROZUBHttpExchange&) = delete;

  // Starts request (nothing is sent before the first drive) on a handle of the pool,
  // waiting for one while connectionsPerStore are in use (KROZUBHttpPool). E_OUTOFMEMORY;
  // KRO_E_ZUB_TIMEOUT when none came back within lowSpeedSeconds; E_FAIL when libcurl
  // refuses the request's settings.
  HRESULT Start(Request request);

  // A streamed body's next bytes: returns once libcurl took them all, or earlier when the
  // answer came first or the transfer ended. data is
  // not referred to after the return.
  void Send(const void* data, std::size_t size);
  // The end of a streamed body, with trailer ("Name: value", a chunked body only) or "".
  void EndBody(std::string trailer);

  // Drives until the final answer's status and headers are in, or the transfer ended.
  void AwaitHeaders();
  // Up to size bytes of the answer's body; got is 0 at the end of the transfer, whether
  // it succeeded or not (Result()).
  void Receive(void* data, std::size_t size, std::size_t& got);
  // The rest of the body, at most limit bytes (the rest is left unread and the transfer
  // cut): for the short JSON answers of the protocol.
  void ReceiveAll(std::string& body, std::size_t limit);

  bool Ended() const { return _ended; }
  // CURLE_OK until the transfer ended, then its outcome.
  CURLcode Result() const { return _result; }
  // libcurl's words for a failed transfer (may be empty).
  std::string ResultText() const;
  long Status() const { return _finalHeaders ? _status : 0; }
  // Whether any byte of the request left (false when no connection was ever made).
  bool RequestLeft() const;
  // The last value of header name (case-insensitive) of the final answer; empty if none.
  std::string Header(std::string_view name) const;
  const Request& Sent() const { return _request; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnRead(char* data, size_t size, size_t count, void* self);
  static int OnTrailer(curl_slist** list, void* self);

  HRESULT Configure();
  // Runs the transfer until done() holds or it ended.
  template <class Done>
  void Drive(Done done);
  void Collect();
  void Pause(bool receive, bool send);
  void Finish();

  const std::shared_ptr<KROZUBHttpPool> _pool;
  const KROZUBHttpOptions& _options;
  std::unique_ptr<KROZUBHttpHandle> _handle;
  Request _request;
  curl_slist* _headers = nullptr;
  char _error[CURL_ERROR_SIZE] = {};
  bool _added = false;
  bool _ended = false;
  CURLcode _result = CURLE_OK;
  // The answer.
  long _status = 0;
  bool _finalHeaders = false;
  std::vector<std::pair<std::string, std::string>> _answerHeaders;
  std::string _inbox;  // body bytes not yet received, from _inboxAt on
  std::size_t _inboxAt = 0;
  bool _receivePaused = false;
  // The streamed body.
  const char* _out = nullptr;
  std::size_t _outSize = 0, _outAt = 0;
  bool _bodyEnded = false;
  bool _sendPaused = false;
  std::string _trailer;
};
