// KROStoredSettings: what kro-stored serves and how, read from its settings file.
//
// The file is one JSON object (KROSettingsFile) with "listen", "tls", "allowPlainHttp",
// "threads", "ticketLifetimeSeconds", "limits", "hosts", "stores" and "log"; the store
// protocol document lists them. It is refused when group or others may read or write it,
// since it may name secrets. Every problem is one line naming the file and the key (or
// the entry), never a secret or a token digest. Each store's secret is read here (its
// "secretFile", private to its owner; else the variable "secretEnv"; else
// KRO_STORE_SECRET_<name>); a store without one is refused. Secrets are wiped when the
// object goes. Values are plain data; Read is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KROTypes.h"

struct KROStoredLimits {
  std::uint64_t headerBytes = 16384;
  std::uint64_t connections = 1024;
  std::uint64_t sessions = 4096;
  std::uint64_t batchesPerSession = 64;
  // Bodies read whole (ticket texts, lists of names) are at most this long.
  std::uint64_t requestBodyBytes = 64ull * 1024 * 1024;
  double headerTimeoutSeconds = 10;
  double idleTimeoutSeconds = 60;
  double requestTimeoutSeconds = 3600;
  double sessionIdleSeconds = 600;
  std::uint64_t minBytesPerSecond = 1024;
  double stopGraceSeconds = 10;
  // A commit or an adopt that runs longer sends its client a blank this often, so that a
  // client's low-speed limit never takes a working server for a dead one.
  double heartbeatSeconds = 1;
};

struct KROStoredHost {
  std::string name;
  std::array<unsigned char, 32> tokenSha256{};
  bool revoked = false;
};

struct KROStoredStoreSettings {
  std::string name;
  std::string backend;      // the backend URL (file:///dir or a registered scheme)
  std::string secret;       // read from the secret source
  std::string stagingRoot;  // empty: the store adopts no files
  std::uint64_t maxStreamBytes = 1ull << 40;
  std::string actionUrl;  // empty: made from the listening address at start
};

struct KROStoredSettings {
  std::string file;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  std::string certificate;  // both empty: plain HTTP
  std::string key;
  bool allowPlainHttp = false;
  unsigned threads = 4;
  std::int64_t ticketLifetimeSeconds = 3600;
  KROStoredLimits limits;
  std::vector<KROStoredHost> hosts;
  std::vector<KROStoredStoreSettings> stores;
  std::string log = "-";  // "-": standard error

  KROStoredSettings() = default;
  KROStoredSettings(const KROStoredSettings&) = default;
  KROStoredSettings& operator=(const KROStoredSettings&) = default;
  KROStoredSettings(KROStoredSettings&&) = default;
  KROStoredSettings& operator=(KROStoredSettings&&) = default;
  ~KROStoredSettings();

  bool Tls() const { return !certificate.empty(); }

  // Reads and checks the settings file at path. S_OK with settings replaced; E_FAIL with
  // problem (one line naming the file and the key) for a missing, unreadable, exposed or
  // invalid file or a store without a secret; E_OUTOFMEMORY. settings is untouched on
  // failure.
  static HRESULT Read(const std::string& path, KROStoredSettings& settings, std::string& problem);
};
