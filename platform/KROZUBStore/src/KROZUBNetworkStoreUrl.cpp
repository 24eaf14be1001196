/*
 * Checks the address of a store reached over HTTP or HTTPS and takes the store's name from it.
 * StorePart checks scheme, host and port and finds where the path starts; StoreName then checks
 * the rest as a store name, and IsValid merely asks whether StoreName found one.
 */
#include "KROZUBNetworkStoreUrl.h"

#include <cctype>

#include "KROUnicodeString.h"
#include "KROZUBStoreSecrets.h"

namespace {

bool IsHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsPort(std::string_view port) {
  // At most five digits keep value at 99999 or below, so it cannot overflow before the range
  // check.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The position of "/stores/" after a valid scheme, host and port; npos otherwise.
std::size_t StorePart(std::string_view url) {
  std::size_t at = 0;
  if (url.starts_with("http://")) {
    at = 7;
  } else if (url.starts_with("https://")) {
    at = 8;
  } else {
    return std::string_view::npos;
  }
  const std::size_t slash = url.find('/', at);
  if (slash == std::string_view::npos) return slash;
  std::string_view authority = url.substr(at, slash - at);
  // A port follows the last ":" unless that ":" is inside an IPv6 address.
  const std::size_t colon = authority.rfind(':');
  // In "[::1]:80" no "]" follows the last colon, so "80" is the port; in "[::1]" one does, so the
  // whole is the host.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    if (!IsPort(authority.substr(colon + 1))) return std::string_view::npos;
    authority = authority.substr(0, colon);
  }
  if (!IsHost(authority)) return std::string_view::npos;
  return url.substr(slash).starts_with("/stores/") ? slash : std::string_view::npos;
}

}  // namespace

bool KROZUBNetworkStoreUrl::IsValid(std::string_view url) { return !StoreName(url).empty(); }

std::string KROZUBNetworkStoreUrl::StoreName(std::string_view url) {
  const std::size_t at = StorePart(url);
  if (at == std::string_view::npos) return {};
  std::string name(url.substr(at + 8));
  return KROZUBStoreSecrets::IsValidStoreName(KROUnicodeString(name)) ? name : std::string();
}
