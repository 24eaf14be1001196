// Result codes as text for messages: the words a user can act on, and the code itself.
//
// One table (KRODescribeResult) gives every code a user meets its words ("disk full",
// "permission denied", "not found", "the bytes do not match their MD5 checksum", ...)
// and, only where the user can act on the cause, what to do; a retry is suggested only
// where one can succeed. Codes without words are shown as "error 0x80004005".
// Stateless; thread-safe.
#pragma once

#include <cstdio>
#include <string>

#include "KROSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// A result code as "0x80004005", for logs and traces.
inline std::string KROHexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

struct KROSYSTEM_EXPORT KROResultWords {
  std::string words;  // never empty
  std::string hint;   // what may help; empty when nothing more can be said
  std::string name;   // the code's symbol ("STG_E_FILENOTFOUND"), or its hex for others
  // "<words>; <hint>", or the words alone.
  std::string Text() const;
};

// The words of hr, and its hint.
KROSYSTEM_EXPORT KROResultWords KRODescribeResult(HRESULT hr);
// "<what failed>: <words>[; <hint>]", for messages where what names the stream, file or
// store. Throws std::bad_alloc only.
KROSYSTEM_EXPORT std::string KRODescribeFailure(const KROUnicodeString& what, HRESULT hr);
