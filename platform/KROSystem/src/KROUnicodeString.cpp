/*
 * Implements searching, slicing, replacing, comparing and number formatting over the std::string
 * _text, with positions counted from 0. Searches return -1 when nothing is found, and out-of-range
 * positions give a NUL or an empty string rather than an error. Extract clamps its bounds and
 * hands over to SubString. BuildFromNum passes its format through ParseNumberFormat first, so that
 * snprintf gets exactly one integer conversion that matches the argument's width.
 */
#include "KROUnicodeString.h"

#include <algorithm>
#include <cstdio>

char KROUnicodeString::CharAt(int pos) const {
  if (pos < 0 || pos >= GetLengthInChar()) return '\0';
  return _text[static_cast<std::size_t>(pos)];
}

int KROUnicodeString::SearchSubString(std::string_view what, int from) const {
  // A start equal to the length is allowed; only an empty search text can be found there.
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
    // A negative start uses up part of count: start -2 with count 5 gives the first 3 characters.
    count += start;
    start = 0;
    if (count <= 0) return {};
  }
  const int n = std::min(count, length - start);
  return KROUnicodeString(
      _text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
}

// Both ends are inclusive: Extract(1, 3) on "abcdef" gives "bcd".
KROUnicodeString KROUnicodeString::Extract(int first, int last) const {
  if (last < first) return {};
  // Clamp before computing the count, so that extreme arguments cannot overflow.
  const int from = std::max(first, 0);
  const int to = std::min(last, GetLengthInChar() - 1);
  if (to < from) return {};
  return SubString(from, to - from + 1);
}

KROUnicodeString& KROUnicodeString::Append(std::string_view text) {
  _text.append(text);
  return *this;
}

// The search resumes in the old text after each match, so inserted text is not scanned again:
// replacing "a" by "aa" in "aba" gives "aabaa" and returns 2. _text stays unchanged until the end,
// so from and to may be views into it.
int KROUnicodeString::ReplaceAll(std::string_view from, std::string_view to) {
  // An empty pattern would match at pos without advancing it, and the loop would not end.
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
// Works without the locale and leaves bytes outside A to Z alone, so multi-byte UTF-8 sequences
// stay intact.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Returns 2 for identical texts, 1 when they differ only in ASCII case and 0 otherwise. This is no
// ordering, and unlike with strcmp, 0 means different.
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

namespace {
// The format rebuilt around its single integer conversion, or nothing when it is not a
// format of exactly one integer conversion. wide tells whether the value is passed as a
// long long (length rewritten to "ll") or as an int.
struct NumberFormat {
  std::string text;
  bool wide = false;
};

// Copies the format while normalising the length modifier: "%5I64d" becomes "%5lld" with wide set,
// while "%hd" stays as it is and takes an int. "%%" is copied without counting as a conversion. A
// "*" width is rejected, since it would consume an argument of its own. result is written only on
// success.
bool ParseNumberFormat(std::string_view format, NumberFormat& result) {
  std::string out;
  int conversions = 0;
  bool wide = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    out += c;
    if (c != '%') continue;
    if (i < format.size() && format[i] == '%') {
      out += format[i++];
      continue;
    }
    while (i < format.size() &&
           std::string_view("-+ #0123456789.").find(format[i]) != std::string_view::npos) {
      out += format[i++];
    }
    std::string_view rest = format.substr(i);
    // Two-letter lengths must be tested before single letters, or the second "l" of "ll" would be
    // taken for the conversion and rejected.
    if (rest.substr(0, 3) == "I64") {
      wide = true;
      i += 3;
    } else if (rest.substr(0, 2) == "ll" || rest.substr(0, 2) == "hh") {
      wide = rest[0] == 'l';
      if (!wide) out += rest.substr(0, 2);
      i += 2;
    } else if (!rest.empty() && std::string_view("ljzt").find(rest[0]) != std::string_view::npos) {
      wide = true;
      i += 1;
    } else if (!rest.empty() && rest[0] == 'h') {
      out += 'h';
      i += 1;
    }
    if (i >= format.size() ||
        std::string_view("diuxXo").find(format[i]) == std::string_view::npos) {
      return false;
    }
    if (wide) out += "ll";
    out += format[i++];
    ++conversions;
  }
  // Only one argument is passed to snprintf, so a second conversion would read one that does not
  // exist.
  if (conversions != 1) return false;
  result.text = std::move(out);
  result.wide = wide;
  return true;
}
}  // namespace

void KROUnicodeString::BuildFromNum(long long value, const char* format) {
  NumberFormat f;
  // A null or rejected format falls back to plain decimal instead of failing.
  if (format == nullptr || !ParseNumberFormat(format, f)) f = NumberFormat{"%lld", true};
  // This first call only measures. With a format that is not wide the value is narrowed to int, so
  // 4294967297 with "%d" prints 1 where int has 32 bits.
  const int size = f.wide ? std::snprintf(nullptr, 0, f.text.c_str(), value)
                          : std::snprintf(nullptr, 0, f.text.c_str(), static_cast<int>(value));
  if (size < 0) {
    _text.clear();
    return;
  }
  // The extra byte takes the terminating NUL that snprintf writes; the resize below drops it
  // again.
  std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
  if (f.wide)
    std::snprintf(buffer.data(), buffer.size(), f.text.c_str(), value);
  else
    std::snprintf(buffer.data(), buffer.size(), f.text.c_str(), static_cast<int>(value));
  buffer.resize(static_cast<std::size_t>(size));
  _text = std::move(buffer);
}
