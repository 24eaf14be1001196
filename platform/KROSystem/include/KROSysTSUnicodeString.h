// KROSysTSUnicodeString: a string that may be handed from one thread to another.
//
// Every copy owns its own characters (no shared buffer, no reference count), so a copy
// made on one thread can be read or destroyed on another without synchronisation.
#pragma once

#include "KROSystem_export.h"
#include "KROUnicodeString.h"

class KROSYSTEM_EXPORT KROSysTSUnicodeString {
 public:
  KROSysTSUnicodeString() = default;
  KROSysTSUnicodeString(const char* text) : _text(text ? text : "") {}
  KROSysTSUnicodeString(const KROUnicodeString& text) : _text(text.str()) {}

  const char* ConvertToChar() const { return _text.c_str(); }
  KROUnicodeString ToUnicodeString() const { return KROUnicodeString(_text); }
  bool IsEmpty() const { return _text.empty(); }

  friend bool operator==(const KROSysTSUnicodeString& a, const KROSysTSUnicodeString& b) {
    return a._text == b._text;
  }

 private:
  std::string _text;
};
