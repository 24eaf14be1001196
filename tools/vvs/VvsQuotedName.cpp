/*
 * Turns a name into a field that cannot break the line it is printed on, and turns such a field
 * back. Quote returns a harmless name unchanged and escapes the rest byte by byte; Unquote walks
 * the quoted text once and refuses what does not end exactly at its closing quote. The two share
 * no state, but their escape tables must stay in step.
 */
#include "VvsQuotedName.h"

namespace {

// The letter of a short escape of c, or 0.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
  }
  return 0;
}

// Bytes from 0x80 up pass unescaped, which keeps UTF-8 sequences whole.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; }

}  // namespace

std::string VvsQuotedName::Quote(const std::string& name) {
  bool quote = !name.empty() && name[0] == '"';
  for (unsigned char c : name) quote = quote || NeedsEscape(c);
  if (!quote) return name;
  std::string shown = "\"";
  for (unsigned char c : name) {
    if (!NeedsEscape(c)) {
      shown += static_cast<char>(c);
    } else if (const char letter = ShortEscape(c)) {
      shown += '\\';
      shown += letter;
    } else {
      // Three digits are written even for small values, so a digit that follows in the name cannot
      // be read as part of the escape: 0x1B gives \033, a zero byte \000.
      shown += '\\';
      shown += static_cast<char>('0' + (c >> 6));
      shown += static_cast<char>('0' + ((c >> 3) & 7));
      shown += static_cast<char>('0' + (c & 7));
    }
  }
  return shown + "\"";
}

bool VvsQuotedName::Unquote(const std::string& text, std::string& name) {
  if (text.size() < 2 || text[0] != '"') return false;
  std::string result;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (i + 1 != text.size()) return false;
      // The caller's name changes only here, so a refused text leaves it untouched.
      name = std::move(result);
      return true;
    }
    if (c != '\\') {
      result += c;
      continue;
    }
    if (++i == text.size()) return false;
    const char e = text[i];
    // The two strings run in parallel: n is at index 3 in letters, and bytes[3] is the newline.
    const std::string letters = "abtnvfr\"\\";
    const std::string bytes = "\a\b\t\n\v\f\r\"\\";
    const std::size_t k = letters.find(e);
    if (k != std::string::npos) {
      result += bytes[k];
      continue;
    }
    // A first digit of at most 3 caps the value at 255.
    if (e < '0' || e > '3' || i + 2 >= text.size()) return false;
    int value = 0;
    for (std::size_t d = i; d < i + 3; ++d) {
      if (text[d] < '0' || text[d] > '7') return false;
      value = value * 8 + (text[d] - '0');
    }
    result += static_cast<char>(value);
    // Together with the loop's own step this passes the three digits.
    i += 2;
  }
  return false;
}
