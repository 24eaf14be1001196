#include "KROUnicodeString.h"

#include <algorithm>
#include <cstdio>

char KROUnicodeString::CharAt(int pos) const {
  if (pos < 0 || pos >= GetLengthInChar()) return '\0';
  return _text[static_cast<std::size_t>(pos)];
}

int KROUnicodeString::SearchSubString(std::string_view what, int from) const {
  if (from < 0 || from > GetLengthInChar()) return -1;
  const std::size_t at = _text.find(what, static_cast<std::size_t>(from));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int KROUnicodeString::SearchLastSubString(std::string_view what) const {
  const std::size_t at = _text.rfind(what);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

KROUnicodeString KROUnicodeString::SubString(int start, int count) const {
  const int length = GetLengthInChar();
  if (count <= 0 || start >= length) return {};
  if (start < 0) {
    count += start;
    start = 0;
    if (count <= 0) return {};
  }
  const int n = std::min(count, length - start);
  return KROUnicodeString(_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
}

KROUnicodeString KROUnicodeString::Extract(int first, int last) const {
  if (last < first) return {};
  return SubString(first, last - first + 1);
}

KROUnicodeString& KROUnicodeString::Append(std::string_view text) {
  _text.append(text);
  return *this;
}

int KROUnicodeString::ReplaceAll(std::string_view from, std::string_view to) {
  if (from.empty()) return 0;
  int replaced = 0;
  std::string result;
  std::size_t pos = 0;
  for (std::size_t at; (at = _text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    result.append(_text, pos, at - pos).append(to);
    ++replaced;
  }
  if (replaced == 0) return 0;
  result.append(_text, pos, std::string::npos);
  _text = std::move(result);
  return replaced;
}

namespace {
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

int KROUnicodeString::Compare(const KROUnicodeString& other) const {
  if (_text == other._text) return 2;
  if (_text.size() != other._text.size()) return 0;
  for (std::size_t i = 0; i < _text.size(); ++i) {
    if (AsciiLower(_text[i]) != AsciiLower(other._text[i])) return 0;
  }
  return 1;
}

void KROUnicodeString::ToLower() {
  std::transform(_text.begin(), _text.end(), _text.begin(), AsciiLower);
}

void KROUnicodeString::BuildFromNum(long long value, const char* format) {
  // Formats name an int-sized conversion ("%d") or a long long one ("%lld"); pass the
  // value in the width the format asks for.
  std::string f = format ? format : "%lld";
  const bool wide = f.find("ll") != std::string::npos;
  char buffer[64];
  int n = wide ? std::snprintf(buffer, sizeof buffer, f.c_str(), value)
               : std::snprintf(buffer, sizeof buffer, f.c_str(), static_cast<int>(value));
  _text.assign(buffer, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
}
