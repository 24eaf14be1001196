#include "KROZUBChecksumText.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view kMD5Prefix = "{MD5}";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HRESULT KROZUBChecksumText::Parse(const KROUnicodeString& text, std::optional<KROMD5>& expected) {
  expected.reset();
  const std::string_view view = text.view();
  if (view.empty()) return S_OK;
  if (view.size() != kMD5Prefix.size() + 32 || view.substr(0, kMD5Prefix.size()) != kMD5Prefix) {
    return E_INVALIDARG;
  }
  const std::string_view digits = view.substr(kMD5Prefix.size());
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return E_INVALIDARG;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  expected = KROMD5(bytes);
  return S_OK;
}

KROUnicodeString KROZUBChecksumText::Hex(const KROMD5& digest) {
  char buffer[33];
  digest.ConvertToHexaString(buffer, sizeof buffer);
  return KROUnicodeString(buffer);
}
