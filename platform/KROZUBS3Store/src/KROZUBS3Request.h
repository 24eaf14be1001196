// KROZUBS3Request: one signed request to an S3 store, on an easy handle taken from the
// store's idle ones with its kept-alive connection, and handed back at the end
// (KROZUBS3Connection).
//
// The caller names the method ("GET", "HEAD", "PUT", "POST", "DELETE"), the object key
// (empty for the bucket) and the query in canonical form. Every request carries
// "x-amz-content-sha256: UNSIGNED-PAYLOAD" (what libcurl's signing needs); the bytes are
// guarded by Content-MD5 where the caller adds it. A body is sent from memory; a successful
// answer's body goes to the caller's buffer when one is given (more than it holds fails the
// request), else up to 64 KiB are kept in the reply. Not thread-safe: one request, one thread, used
// once.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3Reply.h"

class KROZUBS3Request {
 public:
  // Throws std::bad_alloc.
  KROZUBS3Request(const KROZUBS3Connection& connection, std::string method, std::string key,
                  std::string query = std::string());
  ~KROZUBS3Request();
  KROZUBS3Request(const KROZUBS3Request&) = delete;
  KROZUBS3Request& operator=(const KROZUBS3Request&) = delete;

  // Adds a header line ("Name: value"). Throws std::bad_alloc.
  void AddHeader(const std::string& line);
  // Signs the request here (KROZUBS3Signer) rather than by libcurl, for headers libcurl
  // signs wrongly; every header must be added before Perform.
  void SignHere() { _signHere = true; }
  // The body: size bytes at data (kept by the caller until Perform returns).
  void SendBytes(const void* data, std::uint64_t size);
  // A successful answer's body goes to buffer, which holds capacity bytes.
  void ReceiveInto(char* buffer, std::size_t capacity);

  // How often a request that may be sent twice (any method but POST) is sent when the
  // service answers 500 or 503 or the connection drops mid-request, and the pause before
  // the second try (doubled before each further one).
  static constexpr int kAttempts = 4;
  static constexpr std::chrono::milliseconds kFirstPause{10};

  // Sends the request and fills reply. S_OK when it succeeded (a 2xx answer); otherwise
  // the failure's code (see KROZUBS3StoreBackend.h), recorded with a text
  // "<what> stream <name> in store <store>: <the answer or the transport's words>"
  // (without the stream part when name is empty). Sent again as kAttempts says.
  HRESULT Perform(KROZUBS3Reply& reply, const char* what, const KROUnicodeString& name);

  // text as a query value is spelled in the signature's canonical query (RFC 3986
  // unreserved characters kept, every other byte %XX). Throws std::bad_alloc.
  static std::string QueryValue(std::string_view text);

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnSend(char* data, std::size_t size, std::size_t count, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);
  // Adds line to what libcurl sends. Throws std::bad_alloc.
  void Append(const std::string& line);
  HRESULT Fail(HRESULT hr, const char* what, const KROUnicodeString& name,
               const std::string& why) const;

  const KROZUBS3Connection& _connection;
  const std::string _method, _key, _query;
  CURL* _handle = nullptr;
  curl_slist* _headers = nullptr;
  std::vector<std::string> _lines;  // what _headers holds, for signing here
  bool _signHere = false;
  const char* _sendData = nullptr;
  std::uint64_t _sendSize = 0, _sent = 0;
  char* _buffer = nullptr;
  std::size_t _capacity = 0;
  bool _overflow = false;
  KROZUBS3Reply* _reply = nullptr;
};
