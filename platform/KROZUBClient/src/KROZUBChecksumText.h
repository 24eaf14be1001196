// KROZUBChecksumText: the checksum texts an input stream source gives for a stream.
#pragma once

#include <optional>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBChecksumText {
 public:
  // "" (no checksum known) gives S_OK with expected empty; "{MD5}" followed by exactly
  // 32 hexadecimal digits (either case) gives S_OK with the digest; any other text is
  // E_INVALIDARG (expected empty), so that a checksum that cannot be checked is never
  // silently ignored.
  static HRESULT Parse(const KROUnicodeString& text, std::optional<KROMD5>& expected);
};
