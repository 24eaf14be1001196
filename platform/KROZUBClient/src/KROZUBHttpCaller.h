// KROZUBHttpCaller: the short requests of the store protocol (sessions, tickets, stat,
// batches, adoption) to one store server: a JSON or text body in memory, a JSON answer,
// repeated (KROZUBHttpRetry) as far as KROZUBHttpFailure::MayRepeat allows. It also
// holds what every request to that store needs: its action URL, the options and the
// pool of kept-alive connections. Thread-safe (const after construction).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "KROTypes.h"
#include "KROZUBHttpOptions.h"
#include "KROZUBHttpPool.h"
#include "KROZUBStreamTypes.h"

class KROZUBHttpCaller {
 public:
  struct Call {
    std::string method = "POST";
    std::string path;        // after the action URL, as in "/stat"
    std::string shownPath;   // path as texts may show it; empty: path
    std::string credential;  // "Bearer ..." for Authorization; empty: none
    std::string body;        // sent when method is POST
    const char* contentType = "application/json";
    bool idempotent = false;  // may be repeated after its connection broke
    bool once = false;        // never repeated (a clean-up that must not delay)
    long timeoutMilliseconds = 0;
    // The server answers once its work is done and sends blanks meanwhile (a batch
    // commit, an adopt: KROZUBHttpExchange::Request::heartbeat). A failure after the
    // request went out (the connection broke or timed out) leaves the outcome unknown,
    // and its text says that the store may hold what it was asked to store.
    bool heartbeat = false;
  };

  KROZUBHttpCaller(std::string actionUrl, KROZUBHttpOptions options);

  const std::string& ActionUrl() const { return _actionUrl; }
  const KROZUBHttpOptions& Options() const { return _options; }
  const std::shared_ptr<KROZUBHttpPool>& Pool() const { return _pool; }
  std::string Url(std::string_view path) const { return _actionUrl + std::string(path); }

  // Sends call. S_OK with status and answer (the parsed JSON body; null when empty) when
  // the server answered 2xx; else the failure's code, recorded for the calling thread
  // (KROZUBHttpFailure), with the codes of KROZUBStoreConnection, and status the last
  // answer's (0 when none came). A 2xx answer that is not JSON is E_FAIL; one whose
  // object holds "error" (a failure after a heartbeat's 200 went out) is the failure it
  // carries, as for an error status.
  HRESULT Send(const Call& call, long& status, nlohmann::json& answer) const;

  // The "size" and "md5" of an answer's object (a stored stream's record), into info;
  // false when either is missing or malformed (info untouched).
  static bool ReadInfo(const nlohmann::json& object, KROZUBStreamInfo& info);

  // name as one path segment: letters, digits and "-._~" as they are, every other byte
  // percent-encoded. Throws std::bad_alloc only.
  static std::string Segment(std::string_view name);

 private:
  const std::string _actionUrl;
  const KROZUBHttpOptions _options;
  const std::shared_ptr<KROZUBHttpPool> _pool;
};
