// KROUnicodeString: the framework's text type.
//
// Holds UTF-8 text. Positions and lengths count UTF-8 code units (bytes), 0-based;
// every mark the vault module cuts at is ASCII, so a cut never splits a character.
// Searches return -1 when nothing is found. Substring operations clamp their range
// to the text, so no position can read outside it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROUnicodeString {
 public:
  KROUnicodeString() = default;
  KROUnicodeString(const char* text) : _text(text ? text : "") {}
  KROUnicodeString(std::string text) : _text(std::move(text)) {}
  KROUnicodeString(std::string_view text) : _text(text) {}

  // Number of code units.
  int GetLengthInChar() const { return static_cast<int>(_text.size()); }
  bool IsEmpty() const { return _text.empty(); }

  const char* ConvertToChar() const { return _text.c_str(); }
  const std::string& str() const { return _text; }
  std::string_view view() const { return _text; }

  // The code unit at pos, or '\0' outside the text.
  char CharAt(int pos) const;

  // First occurrence of what that begins at from or later; -1 if none (or from out of range).
  int SearchSubString(std::string_view what, int from = 0) const;
  // Last occurrence of what; -1 if none.
  int SearchLastSubString(std::string_view what) const;

  // Characters start .. start+count-1, clamped to the text.
  KROUnicodeString SubString(int start, int count) const;
  // Characters first .. last (inclusive), clamped; empty when last < first.
  KROUnicodeString Extract(int first, int last) const;

  KROUnicodeString& Append(std::string_view text);
  KROUnicodeString& Append(const KROUnicodeString& text) { return Append(text.view()); }
  // Exact overloads for literals and std::string, which would otherwise convert equally
  // well to string_view and to KROUnicodeString (an ambiguous call). null appends nothing.
  KROUnicodeString& Append(const char* text) { return Append(std::string_view(text ? text : "")); }
  KROUnicodeString& Append(const std::string& text) { return Append(std::string_view(text)); }
  KROUnicodeString& operator+=(std::string_view text) { return Append(text); }
  KROUnicodeString& operator+=(const KROUnicodeString& text) { return Append(text.view()); }
  KROUnicodeString& operator+=(const char* text) { return Append(text); }
  KROUnicodeString& operator+=(const std::string& text) { return Append(text); }
  KROUnicodeString& operator+=(char c) {
    _text.push_back(c);
    return *this;
  }

  // Replaces every occurrence of from by to; returns the number replaced.
  int ReplaceAll(std::string_view from, std::string_view to);

  // 2 when both texts are identical, 1 when they differ only in ASCII case, 0 otherwise.
  int Compare(const KROUnicodeString& other) const;

  // Lower-cases ASCII letters in place.
  void ToLower();

  // Replaces the content with the number formatted by a printf format ("%d", "%x", ...).
  // The format holds exactly one integer conversion (d, i, u, x, X or o, with optional
  // flags, width, precision and length; "%%" may appear as well). Without a length
  // prefix (or with h/hh) the value is converted as printf converts an int; with l, ll,
  // j, z, t or I64 the full 64-bit value is used. Any other format is replaced by "%lld".
  void BuildFromNum(long long value, const char* format = "%lld");

  void Resize(int length) { _text.resize(length < 0 ? 0 : static_cast<std::size_t>(length)); }
  void Clear() { _text.clear(); }

  friend bool operator==(const KROUnicodeString& a, const KROUnicodeString& b) {
    return a._text == b._text;
  }
  friend bool operator<(const KROUnicodeString& a, const KROUnicodeString& b) {
    return a._text < b._text;
  }
  friend KROUnicodeString operator+(KROUnicodeString a, std::string_view b) {
    a.Append(b);
    return a;
  }
  friend KROUnicodeString operator+(KROUnicodeString a, const KROUnicodeString& b) {
    a.Append(b.view());
    return a;
  }
  friend KROUnicodeString operator+(KROUnicodeString a, const char* b) {
    a.Append(b);
    return a;
  }
  friend KROUnicodeString operator+(KROUnicodeString a, const std::string& b) {
    a.Append(b);
    return a;
  }

 private:
  std::string _text;
};

template <>
struct std::hash<KROUnicodeString> {
  std::size_t operator()(const KROUnicodeString& s) const noexcept {
    return std::hash<std::string>{}(s.str());
  }
};
