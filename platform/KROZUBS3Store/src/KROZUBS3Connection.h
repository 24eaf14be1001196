// KROZUBS3Connection: what every request to one S3 store shares: the bucket and prefix,
// the endpoint, the region and key pair requests are signed with, and the kept-alive
// connections: idle easy handles, each holding the connection of its last request
// (libcurl does not support one connection cache shared by concurrent threads; a share
// handle, locked, holds the DNS cache only).
// Thread-safe; shared by the backend and every writer, reader and batch it made.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

#include "KROUnicodeString.h"
#include "KROZUBS3Credentials.h"
#include "KROZUBS3StoreUrl.h"

class KROZUBS3Connection {
 public:
  // Throws std::bad_alloc, or std::runtime_error when libcurl cannot make its share
  // handle.
  KROZUBS3Connection(KROZUBS3StoreUrl url, KROZUBS3Credentials credentials);
  ~KROZUBS3Connection();
  KROZUBS3Connection(const KROZUBS3Connection&) = delete;
  KROZUBS3Connection& operator=(const KROZUBS3Connection&) = delete;

  const KROZUBS3StoreUrl& Url() const { return _url; }
  // How failure texts name the store ("s3://BUCKET/PREFIX").
  const KROUnicodeString& StoreName() const { return _storeName; }
  // The object key of a stream (the prefix and the name).
  std::string KeyOf(const std::string& name) const { return _url.prefix + name; }
  // The request URL of key (the bucket itself when empty) with query, which the caller
  // writes in canonical form (sorted, every parameter with "="), as the signature needs.
  // Throws std::bad_alloc.
  std::string RequestUrl(const std::string& key, const std::string& query) const;
  // Sets what every request of handle needs: the shared DNS cache, the timeouts and,
  // unless signedHere, libcurl's signing with the key pair (never a header we write,
  // never a message). False when libcurl refuses an option.
  bool Prepare(CURL* handle, bool signedHere = false) const;
  // The header lines that sign a request of ours for key (the bucket when empty) with
  // query, carrying headers ("Name: value" lines), for a request libcurl cannot sign
  // (KROZUBS3Signer). Throws std::bad_alloc, or std::runtime_error when hashing fails.
  std::vector<std::string> SignatureOf(const std::string& method, const std::string& key,
                                       const std::string& query,
                                       const std::vector<std::string>& headers) const;
  // An easy handle for one request: an idle one, with its connection still alive, else
  // a new one; null when libcurl cannot make one. Hand it back with GiveBack.
  CURL* TakeHandle() const;
  // Takes back a handle of TakeHandle (its options reset, its connection kept) for a
  // later request; beyond kIdleHandles idle ones it is cleaned up. Never fails.
  void GiveBack(CURL* handle) const noexcept;

  static constexpr std::size_t kIdleHandles = 64;

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  const KROZUBS3StoreUrl _url;
  const KROZUBS3Credentials _credentials;
  const KROUnicodeString _storeName;
  const std::string _signature;  // "aws:amz:REGION:s3"
  const std::string _userPassword;
  CURLSH* _share = nullptr;
  // One lock per kind of data libcurl shares (CURL_LOCK_DATA_LAST kinds).
  mutable std::mutex _locks[CURL_LOCK_DATA_LAST];
  mutable std::mutex _idleMutex;
  mutable std::vector<CURL*> _idle;  // reserved for kIdleHandles at construction
};
