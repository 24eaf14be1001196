// KROOmxKeyString: a short identifier used as a key (a URL's protocol, a name).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "KROCollections_export.h"
#include "KROUnicodeString.h"

class KROCOLLECTIONS_EXPORT KROOmxKeyString {
 public:
  KROOmxKeyString() = default;
  KROOmxKeyString(const char* text) : _text(text ? text : "") {}
  explicit KROOmxKeyString(const KROUnicodeString& text) : _text(text.str()) {}

  const char* ConvertToChar() const { return _text.c_str(); }
  // The whole key, NUL bytes included (ConvertToChar stops at the first).
  std::string_view view() const { return _text; }
  KROUnicodeString ToUnicodeString() const { return KROUnicodeString(_text); }
  bool IsEmpty() const { return _text.empty(); }

  friend bool operator==(const KROOmxKeyString& a, const KROOmxKeyString& b) {
    return a._text == b._text;
  }

 private:
  std::string _text;
};

template <>
struct std::hash<KROOmxKeyString> {
  std::size_t operator()(const KROOmxKeyString& k) const noexcept {
    return std::hash<std::string_view>{}(k.ConvertToChar());
  }
};
