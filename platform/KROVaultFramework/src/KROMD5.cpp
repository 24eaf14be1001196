/*
 * Converts an MD5 digest to and from its hexadecimal text.
 */
#include "KROMD5.h"

#include "KROHex.h"

const KROMD5 KROMD5::DEFAULT_KROMD5{};

bool KROMD5::ConvertToHexaString(char* buffer, int size) const {
  // 16 bytes give 32 digits, and the terminating null makes 33.
  if (!buffer || size < 33) return false;
  KROHex::Write(buffer, _bytes.data(), _bytes.size(), KROHexCase::Lower);
  buffer[32] = '\0';
  return true;
}

std::string KROMD5::ToHex() const {
  return KROHex::Encode(_bytes.data(), _bytes.size(), KROHexCase::Lower);
}

bool KROMD5::FromHex(std::string_view text, KROMD5& digest) {
  // Decoding into a local array leaves digest unchanged when the text is refused.
  std::array<std::uint8_t, 16> bytes{};
  if (!KROHex::Decode(text, bytes.data(), bytes.size(), KROHexAccept::EitherCase)) return false;
  digest = KROMD5(bytes);
  return true;
}
