/*
 * Reads a stream's checksum text into an optional digest.
 */
#include "KROZUBChecksumText.h"

#include <string_view>

namespace {

constexpr std::string_view kMD5Prefix = "{MD5}";

}  // namespace

HRESULT KROZUBChecksumText::Parse(const KROUnicodeString& text, std::optional<KROMD5>& expected) {
  expected.reset();
  const std::string_view view = text.view();
  if (view.empty()) return S_OK;
  KROMD5 digest;
  // The prefix must be tested first: the second substr would throw on text shorter than five
  // characters.
  if (view.substr(0, kMD5Prefix.size()) != kMD5Prefix ||
      !KROMD5::FromHex(view.substr(kMD5Prefix.size()), digest)) {
    return E_INVALIDARG;
  }
  expected = digest;
  return S_OK;
}
