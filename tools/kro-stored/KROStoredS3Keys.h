// KROStoredS3Keys: the S3 key pairs of the server's stores, and the backend factory of
// the "s3" scheme that uses them. The settings name where each store's keys come from
// ("s3Keys": "file:/PATH" or "env:NAME", see KROZUBS3Credentials.h), never the keys;
// Remember keeps the pair of that store's backend URL, and the factory, registered once
// per process, opens an s3:// URL only with the pair remembered for it. Keys stay in
// this process's memory; nothing here logs or prints them. Thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "KROTypes.h"
#include "KROZUBS3Credentials.h"
#include "KROZUBS3StoreBackend.h"

class KROStoredS3Keys {
 public:
  // Registers the "s3" backend scheme (the first call) and keeps credentials for
  // backendUrl, replacing a pair kept before. E_OUTOFMEMORY; E_FAIL when the scheme is
  // registered by someone else.
  static HRESULT Remember(const std::string& backendUrl, const KROZUBS3Credentials& credentials);
  // Whether backendUrl is an s3:// one (whose keys Remember keeps).
  static bool IsS3(const std::string& backendUrl);
  // Clears what writers of the store at backendUrl that died mid-upload left behind
  // (KROZUBS3StoreBackend::RemoveLeftovers) with the pair remembered for it, counted in
  // swept. E_INVALIDARG for a URL without a remembered pair; failures of RemoveLeftovers.
  static HRESULT RemoveLeftovers(const std::string& backendUrl,
                                 std::chrono::system_clock::time_point begunBefore,
                                 KROZUBS3Swept& swept);
};
