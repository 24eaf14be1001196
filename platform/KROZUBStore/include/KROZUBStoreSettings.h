// KROZUBStoreSettings: the store configuration, <settings dir>/Stores.json, read and
// checked in one place for the store catalog, the store secrets and the ticket lifetime.
//
//   {"stores": [{"name": "Main", "actionUrl": "file:///srv/main", "kind": "ordinary",
//                "secret": "..."}, ...],
//    "TicketLifetimeSeconds": 3600, "credential": "HOST:TOKEN",
//    "network": {"connectTimeoutSeconds": 10, "retries": 4, ...}}
//
// Every key may be left out. "stores", when given, is a non-empty array; each entry has
// a "name" (KROZUBStoreSecrets::IsValidStoreName, unique), an "actionUrl" a store
// backend serves (KROZUBStoreService::Open) or a store server serves
// (KROZUBNetworkStoreUrl), an optional "kind" ("ordinary", the
// default, or "largefile") and an optional non-empty "secret". "TicketLifetimeSeconds"
// is a whole number from 60 (one minute) to 604800 (one week); 3600 when left out.
// "credential" is this host's credential for store servers, "HOST:TOKEN" (both parts
// non-empty; it is a secret). "network" holds the network client's settings (Network
// below: each key optional, a whole number in its range, "caFile" a non-empty path). Any
// other key is refused. A file that holds a secret or a credential must be private to its owner:
// one that group or others may read or write is refused (chmod 600), as key files are. Problems
// name the file and the entry or key (KROSettingsFile), never a secret, and are written to the
// error log (KROOmx::LogErrorUnlessRepeated). Reads the file at each call; stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KROTypes.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBStoreSettings {
 public:
  static constexpr std::int64_t kDefaultTicketLifetimeSeconds = 3600;
  static constexpr std::int64_t kMinTicketLifetimeSeconds = 60;
  static constexpr std::int64_t kMaxTicketLifetimeSeconds = 604800;

  struct Store {
    std::string name;
    std::string actionUrl;
    bool largeFile = false;
    std::string secret;  // empty when the file gives none
  };

  // How the network client reaches store servers; the defaults are the values here.
  struct Network {
    std::uint64_t connectTimeoutSeconds = 10;     // 1 to 600
    std::uint64_t lowSpeedBytesPerSecond = 1024;  // 1 to 2^30: slower than this ...
    std::uint64_t lowSpeedSeconds = 30;           // ... for this long (1 to 3600) is a timeout
    std::uint64_t retries = 4;                    // 0 to 20 more tries of what is safe to repeat
    std::uint64_t retryBaseMilliseconds = 200;    // 1 to 60000, doubled per retry, with jitter,
    std::uint64_t retryMaxMilliseconds = 5000;    // at most this (1 to 600000)
    std::uint64_t connectionsPerStore = 8;        // 1 to 256 kept-alive connections per store
    std::string caFile;                           // empty: the system's certificates
  };

  // A whole-number key of "network": its field and its accepted range.
  struct NetworkNumber {
    const char* key;
    std::uint64_t Network::*field;
    std::uint64_t min, max;
  };
  // Every whole-number key of "network" (the other one is "caFile"), as Read checks them.
  static const std::vector<NetworkNumber>& NetworkNumbers();

  // The stores, in file order; empty when the file has no "stores" (or there is no file).
  std::vector<Store> stores;
  bool configured = false;  // the file has "stores"
  std::int64_t ticketLifetimeSeconds = kDefaultTicketLifetimeSeconds;
  std::string credential;  // "HOST:TOKEN", empty when the file gives none
  Network network;
  std::string file;  // the path read, for messages; empty without a settings directory

  // S_OK with settings replaced (defaults when there is no file); E_FAIL with problem,
  // also logged, when the file is invalid or refused (settings untouched);
  // E_OUTOFMEMORY.
  static HRESULT Read(KROZUBStoreSettings& settings, std::string& problem);
};
