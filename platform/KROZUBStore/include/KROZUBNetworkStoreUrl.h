// KROZUBNetworkStoreUrl: the form of the action URL of a store that a store server serves
// over the network, "http(s)://HOST[:PORT]/stores/NAME", read in one place for the settings
// (which must accept such a URL without knowing the client that serves it) and for the
// network client. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBNetworkStoreUrl {
 public:
  KROZUBNetworkStoreUrl() = delete;

  // True when url is "http://" or "https://" (lower case), a host (letters, digits, "-",
  // ".", or an IPv6 address in brackets), an optional ":PORT" of 1 to 65535, then
  // "/stores/" and a store name (KROZUBStoreSecrets::IsValidStoreName), and nothing else
  // (no user part, query, fragment or trailing "/").
  static bool IsValid(std::string_view url);
  // The store name of a valid url (the text after "/stores/"); empty for any other text.
  static std::string StoreName(std::string_view url);
};
