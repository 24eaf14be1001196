/*
 * Finds element text by plain string search and converts entities both ways. Elements does the
 * searching; All decodes what it found, and First takes the first of those values.
 */
#include "KROZUBS3Xml.h"

namespace {
std::string Unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string plain;
  plain.reserve(text.size());
  // Goes through once and does not look again at what it decoded: "&amp;lt;" gives "&lt;", not
  // "<". An "&" that starts none of the five entities is copied as it stands.
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    if (text[at] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(at, entity.size()) == entity) {
          plain.push_back(c);
          at += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) plain.push_back(text[at++]);
  }
  return plain;
}
}  // namespace

std::vector<std::string> KROZUBS3Xml::Elements(std::string_view document, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  std::vector<std::string> values;
  for (std::size_t at = document.find(open); at != std::string_view::npos;
       at = document.find(open, at)) {
    const std::size_t begin = at + open.size(), end = document.find(close, begin);
    // An element without its closing tag ends the search; the values found before it are kept.
    if (end == std::string_view::npos) break;
    values.emplace_back(document.substr(begin, end - begin));
    at = end + close.size();
  }
  return values;
}

std::vector<std::string> KROZUBS3Xml::All(std::string_view document, std::string_view tag) {
  std::vector<std::string> values = Elements(document, tag);
  for (std::string& value : values) value = Unescape(value);
  return values;
}

std::string KROZUBS3Xml::First(std::string_view document, std::string_view tag) {
  const std::vector<std::string> values = All(document, tag);
  // An empty first element and a missing one give the same result.
  return values.empty() ? std::string() : values.front();
}

std::string KROZUBS3Xml::Escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Each character is replaced on its own, so the "&" of an entity just added is not escaped
    // again. An apostrophe may stand as it is in content.
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}
