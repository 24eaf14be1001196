#include "KROMD5.h"

const KROMD5 KROMD5::DEFAULT_KROMD5{};

bool KROMD5::ConvertToHexaString(char* buffer, int size) const {
  if (!buffer || size < 33) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < _bytes.size(); ++i) {
    buffer[2 * i] = kDigits[_bytes[i] >> 4];
    buffer[2 * i + 1] = kDigits[_bytes[i] & 0x0f];
  }
  buffer[32] = '\0';
  return true;
}
