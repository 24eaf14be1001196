#include "KROZUBChecksumText.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "KROHex.h"

namespace {

constexpr std::string_view kMD5Prefix = "{MD5}";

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
  if (!KROHex::Decode(digits, bytes.data(), bytes.size(), KROHexAccept::EitherCase)) {
    return E_INVALIDARG;
  }
  expected = KROMD5(bytes);
  return S_OK;
}

KROUnicodeString KROZUBChecksumText::Hex(const KROMD5& digest) {
  char buffer[33];
  digest.ConvertToHexaString(buffer, sizeof buffer);
  return KROUnicodeString(buffer);
}
