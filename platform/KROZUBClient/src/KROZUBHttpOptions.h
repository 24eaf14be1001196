// KROZUBHttpOptions: what the network client needs to reach store servers, read from
// Stores.json (KROZUBStoreSettings: "credential" and "network") with the host credential
// of the environment variable KRO_STORE_CREDENTIAL ("HOST:TOKEN") taking precedence.
// A plain value; the credential is a secret and is wiped when the value goes.
#pragma once

#include <cstdint>
#include <string>

#include "KROTypes.h"

struct KROZUBHttpOptions {
  static constexpr const char* kCredentialVariable = "KRO_STORE_CREDENTIAL";

  std::string credential;  // "HOST:TOKEN"; empty when none is configured
  long connectTimeoutMilliseconds = 10000;
  long lowSpeedBytesPerSecond = 1024;
  long lowSpeedSeconds = 30;
  unsigned retries = 4;
  std::uint64_t retryBaseMilliseconds = 200;
  std::uint64_t retryMaxMilliseconds = 5000;
  std::size_t connectionsPerStore = 8;
  std::string caFile;  // empty: the system's certificates

  KROZUBHttpOptions() = default;
  KROZUBHttpOptions(const KROZUBHttpOptions&) = default;
  KROZUBHttpOptions& operator=(const KROZUBHttpOptions&) = default;
  ~KROZUBHttpOptions() { credential.assign(credential.size(), '\0'); }

  // The options in force now. S_OK with options replaced; E_FAIL when Stores.json is
  // broken or refused, with its problem (naming the file and key) recorded for the
  // calling thread (KROThreadError); E_OUTOFMEMORY.
  static HRESULT Read(KROZUBHttpOptions& options);
  // Where a credential is looked for, for texts that must say so.
  static const char* CredentialPlaces();
};
