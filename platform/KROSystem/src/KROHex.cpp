/*
 * Turns bytes into hex text, two digits each with the high half first, and back. Encode builds on
 * Append and Append on Write, while Decode reads each digit through DigitValue.
 */
#include "KROHex.h"

namespace {
const char* Digits(KROHexCase letters) {
  return letters == KROHexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
}
}  // namespace

// out must have room for 2 * size characters; no terminating zero is added.
void KROHex::Write(char* out, const void* bytes, std::size_t size, KROHexCase letters) {
  const char* digits = Digits(letters);
  const auto* in = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    // 0xAF gives index 10 here and 15 below, so "AF" or "af".
    out[2 * i] = digits[in[i] >> 4];
    out[2 * i + 1] = digits[in[i] & 0x0F];
  }
}

void KROHex::Append(std::string& text, const void* bytes, std::size_t size, KROHexCase letters) {
  const std::size_t start = text.size();
  text.resize(start + 2 * size);
  Write(text.data() + start, bytes, size, letters);
}

std::string KROHex::Encode(const void* bytes, std::size_t size, KROHexCase letters) {
  std::string text;
  Append(text, bytes, size, letters);
  return text;
}

int KROHex::DigitValue(char c, KROHexAccept letters) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (letters == KROHexAccept::EitherCase && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool KROHex::Decode(std::string_view text, void* bytes, std::size_t size, KROHexAccept letters) {
  // Text of odd length fails here as well, since 2 * size is even.
  if (text.size() != 2 * size) return false;
  auto* out = static_cast<unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    const int high = DigitValue(text[2 * i], letters);
    const int low = DigitValue(text[2 * i + 1], letters);
    // A bad digit stops here with the earlier bytes already written, so bytes is only meaningful
    // after true.
    if (high < 0 || low < 0) return false;
    // "3f" gives 3 << 4 | 15, which is 63.
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}
