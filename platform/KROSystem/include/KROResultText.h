// A result code as text for messages: "0x80004005".
#pragma once

#include <cstdio>
#include <string>

#include "KROTypes.h"

inline std::string KROHexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}
