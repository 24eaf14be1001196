/*
 * Reads switches and whole numbers from environment variables, trimming blanks and tabs first.
 * Text that does not fit gives the caller's default, and a null name counts as an unset variable.
 */
#include "KROOmxEnv.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Only a is lowered, so b must already be in lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}
}  // namespace

std::optional<bool> KROOmxParseBoolValue(std::string_view text) {
  const std::string_view value = Trim(text);
  for (const char* yes : {"1", "true", "yes", "on"}) {
    if (EqualsIgnoringCase(value, yes)) return true;
  }
  for (const char* no : {"0", "false", "no", "off"}) {
    if (EqualsIgnoringCase(value, no)) return false;
  }
  return std::nullopt;
}

bool KROOmxGetBoolEnvValue(const char* name, bool defaultValue) {
  const char* raw = name ? std::getenv(name) : nullptr;
  if (raw == nullptr) return defaultValue;
  return KROOmxParseBoolValue(raw).value_or(defaultValue);
}

int KROOmxGetIntEnvValue(const char* name, int defaultValue) {
  const char* raw = name ? std::getenv(name) : nullptr;
  if (raw == nullptr) return defaultValue;
  // The copy supplies the terminator strtol needs; a trimmed view may end in the middle of the raw
  // text.
  const std::string value(Trim(raw));
  if (value.empty()) return defaultValue;
  // strtol would skip other white space (line ends) itself; only blanks are allowed.
  if (value[0] != '+' && value[0] != '-' && (value[0] < '0' || value[0] > '9')) return defaultValue;
  // strtol does not clear errno on success, so a leftover ERANGE would reject a good value.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(value.c_str(), &end, 10);
  // "12x" leaves end at the x, and a lone "-" leaves it at the start; both give the default.
  if (errno == ERANGE || end == value.c_str() || *end != '\0') return defaultValue;
  // Where long is wider than int, 3000000000 parses without ERANGE but would not survive the cast.
  if (parsed < INT_MIN || parsed > INT_MAX) return defaultValue;
  return static_cast<int>(parsed);
}
