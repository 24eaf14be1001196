/*
 * Checks scheme syntax and cuts the scheme off a URL, giving an empty view when there is no colon
 * or the prefix is invalid.
 */
#include "KROUrlScheme.h"

namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool KROIsUrlScheme(std::string_view text) {
  if (text.empty() || !IsLetter(text.front())) return false;
  for (const char c : text) {
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The result points into url's characters and must not outlive them.
std::string_view KROUrlScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view scheme = url.substr(0, colon);
  return KROIsUrlScheme(scheme) ? scheme : std::string_view();
}
