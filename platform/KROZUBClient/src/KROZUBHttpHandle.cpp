#include "KROZUBHttpHandle.h"

#include <mutex>

std::unique_ptr<KROZUBHttpHandle> KROZUBHttpHandle::Make() {
  // libcurl's global set-up is not thread-safe itself; once per process is enough.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  if (multi == nullptr || easy == nullptr) {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    return nullptr;
  }
  // One connection per handle: the pool bounds how many stay open.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  return std::unique_ptr<KROZUBHttpHandle>(new (std::nothrow) KROZUBHttpHandle(multi, easy));
}

bool KROZUBHttpHandle::Renew() {
  CURL* fresh = curl_easy_init();
  if (fresh == nullptr) return false;
  curl_multi_remove_handle(_multi, _easy);
  curl_easy_cleanup(_easy);
  _easy = fresh;
  return true;
}

KROZUBHttpHandle::~KROZUBHttpHandle() {
  curl_multi_remove_handle(_multi, _easy);
  curl_easy_cleanup(_easy);
  curl_multi_cleanup(_multi);
}
