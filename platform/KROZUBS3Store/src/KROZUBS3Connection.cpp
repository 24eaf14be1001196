/*
 * Keeps what the requests to one store have in common and lends out the curl handles they run on.
 * A request takes a handle from TakeHandle, has it set up by Prepare and returns it through
 * GiveBack, which wipes its options, so Prepare is needed again for each use. Signing goes one of
 * two ways: libcurl does it from options set in Prepare, or SignatureOf returns ready header lines
 * and Prepare is told to leave signing out.
 */
#include "KROZUBS3Connection.h"

#include <ctime>
#include <stdexcept>
#include <utility>

#include "KROZUBS3Signer.h"

namespace {
// A request whose peer sends nothing for this long is given up (a stalled service).
constexpr long kConnectSeconds = 10;
constexpr long kLowSpeedSeconds = 60;

std::once_flag curlOnce;
}  // namespace

KROZUBS3Connection::KROZUBS3Connection(KROZUBS3StoreUrl url, KROZUBS3Credentials credentials)
    : _url(std::move(url)),
      _credentials(std::move(credentials)),
      _storeName(_url.Name()),
      _signature("aws:amz:" + _url.region + ":s3"),
      _userPassword(_credentials.accessKey + ":" + _credentials.secretKey) {
  // curl_global_init works on the whole process, so one run serves every connection object,
  // whichever thread makes the first.
  std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  _share = curl_share_init();
  if (_share == nullptr) throw std::runtime_error("no curl share handle");
  curl_share_setopt(_share, CURLSHOPT_LOCKFUNC, &KROZUBS3Connection::Lock);
  curl_share_setopt(_share, CURLSHOPT_UNLOCKFUNC, &KROZUBS3Connection::Unlock);
  curl_share_setopt(_share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  _idle.reserve(kIdleHandles);
}

KROZUBS3Connection::~KROZUBS3Connection() {
  // The handles go before the share, because libcurl refuses to free a share that an easy handle
  // still uses.
  for (CURL* handle : _idle) curl_easy_cleanup(handle);
  curl_share_cleanup(_share);
}

CURL* KROZUBS3Connection::TakeHandle() const {
  {
    std::lock_guard<std::mutex> lock(_idleMutex);
    if (!_idle.empty()) {
      // The handle returned last goes out first: its connection has been idle for the shortest
      // time and is the likeliest to be still alive.
      CURL* handle = _idle.back();
      _idle.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void KROZUBS3Connection::GiveBack(CURL* handle) const noexcept {
  if (handle == nullptr) return;
  // Nothing of the last request (its headers, callbacks, buffers) stays set.
  curl_easy_reset(handle);
  {
    std::lock_guard<std::mutex> lock(_idleMutex);
    if (_idle.size() < kIdleHandles) {
      _idle.push_back(handle);  // within the capacity reserved: never allocates
      return;
    }
  }
  curl_easy_cleanup(handle);
}

std::string KROZUBS3Connection::RequestUrl(const std::string& key, const std::string& query) const {
  std::string url = _url.endpoint + "/" + _url.bucket;
  if (!key.empty()) url += "/" + key;
  if (!query.empty()) url += "?" + query;
  return url;
}

std::vector<std::string> KROZUBS3Connection::SignatureOf(
    const std::string& method, const std::string& key, const std::string& query,
    const std::vector<std::string>& headers) const {
  KROZUBS3Signer::Request request;
  request.method = method;
  request.host = _url.endpoint.substr(_url.endpoint.find("://") + 3);
  request.path = "/" + _url.bucket + (key.empty() ? "" : "/" + key);
  request.query = query;
  for (const std::string& line : headers) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
  }
  return KROZUBS3Signer::Sign(_credentials, _url.region, request, std::time(nullptr));
}

bool KROZUBS3Connection::Prepare(CURL* handle, bool signedHere) const {
  const bool signing =
      signedHere || (curl_easy_setopt(handle, CURLOPT_AWS_SIGV4, _signature.c_str()) == CURLE_OK &&
                     curl_easy_setopt(handle, CURLOPT_USERPWD, _userPassword.c_str()) == CURLE_OK);
  // The chain stops at the first option libcurl refuses. A transfer is given up after 60 seconds
  // below 1 byte per second, and a redirect is returned as the answer instead of followed, since a
  // signature covers the host it was made for.
  return signing && curl_easy_setopt(handle, CURLOPT_SHARE, _share) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L) == CURLE_OK;
}

// Ignores whether libcurl asks for shared or single access: every lock taken here is exclusive.
void KROZUBS3Connection::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<KROZUBS3Connection*>(self)->_locks[data].lock();
}

void KROZUBS3Connection::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<KROZUBS3Connection*>(self)->_locks[data].unlock();
}
