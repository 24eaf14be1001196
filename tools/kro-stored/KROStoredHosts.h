// KROStoredHosts: which hosts may ask for tickets, by the credential they show.
//
// A host shows "Authorization: Bearer HOST:TOKEN"; the settings hold the SHA-256 of each
// host's token, never the token, compared in constant time (an unknown host costs the
// same comparison). Texts given back name the host at most, never the token. Immutable
// after construction; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KROStoredSettings.h"
#include "KROTypes.h"

class KROStoredHosts {
 public:
  explicit KROStoredHosts(std::vector<KROStoredHost> hosts) : _hosts(std::move(hosts)) {}

  // S_OK with the host's name when authorization (the header's value) is the bearer
  // credential of a listed host that is not revoked; KRO_E_ZUB_AUTHENTICATION with why
  // (missing, malformed, unknown or revoked) otherwise.
  HRESULT Check(std::string_view authorization, std::string& host, std::string& why) const;

  // The hex SHA-256 of token, as the settings hold it. Throws std::bad_alloc only.
  static std::string HashToken(std::string_view token);
  // A fresh token: 32 random bytes (OpenSSL RAND_bytes) in hex. E_FAIL when the random
  // source fails.
  static HRESULT NewToken(std::string& token);

 private:
  const std::vector<KROStoredHost> _hosts;
};
