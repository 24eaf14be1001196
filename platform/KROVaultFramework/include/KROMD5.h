// KROMD5: a 16-byte MD5 digest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROMD5 {
 public:
  // The all-zero digest, which means that no digest is known.
  static const KROMD5 DEFAULT_KROMD5;

  KROMD5() = default;
  explicit KROMD5(const std::array<std::uint8_t, 16>& bytes) : _bytes(bytes) {}

  const std::array<std::uint8_t, 16>& Bytes() const { return _bytes; }
  // Writes 32 lower-case hex digits and a terminating zero; size must be at least 33.
  // Returns false (buffer untouched) when it is smaller.
  bool ConvertToHexaString(char* buffer, int size) const;
  // The 32 lower-case hex digits. Throws std::bad_alloc only.
  std::string ToHex() const;
  // True with the digest of text when it is exactly 32 hex digits (either case); false
  // otherwise, digest untouched.
  static bool FromHex(std::string_view text, KROMD5& digest);

  friend bool operator==(const KROMD5& a, const KROMD5& b) { return a._bytes == b._bytes; }

 private:
  std::array<std::uint8_t, 16> _bytes{};
};
