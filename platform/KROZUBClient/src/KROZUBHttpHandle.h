// KROZUBHttpHandle: one libcurl transfer handle with the multi handle that drives it and
// keeps its one kept-alive connection between requests, so that a request can be driven
// step by step from the caller's thread (bytes pushed as they are written, pulled as
// they are read). Owns both; not thread-safe: one request at a time, one thread at a time.
#pragma once

#include <curl/curl.h>

#include <memory>

class KROZUBHttpHandle {
 public:
  // A new handle; null when libcurl cannot make one (no memory).
  static std::unique_ptr<KROZUBHttpHandle> Make();
  ~KROZUBHttpHandle();
  KROZUBHttpHandle(const KROZUBHttpHandle&) = delete;
  KROZUBHttpHandle& operator=(const KROZUBHttpHandle&) = delete;

  // Replaces the transfer handle by a fresh one, keeping the multi handle and with it the
  // kept-alive connection. libcurl 7.88 keeps the trailer state of a chunked upload in the
  // transfer handle past curl_easy_reset, and the next chunked upload on it then writes
  // its chunk sizes before its buffer; a fresh handle has none. False when no handle can
  // be made (no memory): the object must then be dropped.
  bool Renew();

  CURL* Easy() const { return _easy; }
  CURLM* Multi() const { return _multi; }

 private:
  KROZUBHttpHandle(CURLM* multi, CURL* easy) : _multi(multi), _easy(easy) {}
  CURLM* _multi;
  CURL* _easy;
};
