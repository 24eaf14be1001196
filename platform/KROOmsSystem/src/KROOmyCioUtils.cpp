/*
 * Builds a fixed-size identifier by hashing the URL text together with its context and placing the
 * leading hex digits between two marks. The result is assembled in a local and copied to the
 * caller last, so a failure leaves id as it was.
 */
#include "KROOmyCioUtils.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "KROExceptionResult.h"
#include "KROHex.h"

namespace {

constexpr char kPrefix[] = "S:";
constexpr char kEnd = ';';

}  // namespace

HRESULT KROOmyCioUtils::CreateStreamId(const KROVVSUrl& url, const KROUnicodeString& context,
                                       int flags, KROOmyStreamId& id) {
  if (flags != 0 || !url.IsSet()) return E_INVALIDARG;
  try {
    KROUnicodeString urlText;
    const HRESULT hr = url.ConvertToString(urlText);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_INVALIDARG;
    // URL "ab" with context "c" hashes "2:abc", while "a" with "bc" hashes "1:abc"; without the
    // length both would be "abc".
    std::string text = std::to_string(urlText.str().size());
    text += ':';
    text += urlText.str();
    text += context.str();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1 ||
        digestLength * 2 < static_cast<unsigned int>(kNameLength))
      return E_FAIL;

    // The first kNameLength digits of the digest (an odd count: the last byte's low digit
    // is left out).
    const std::string digits = KROHex::Encode(digest, (kNameLength + 1) / 2, KROHexCase::Lower);
    KROOmyStreamId result;
    std::memcpy(result.bytes, kPrefix, kNameOffset);
    // Encoding (29 + 1) / 2 = 15 bytes gives 30 digits, of which 29 are copied, filling bytes 2 to
    // 30.
    std::memcpy(result.bytes + kNameOffset, digits.data(), kNameLength);
    result.bytes[sizeof result.bytes - 1] = static_cast<std::uint8_t>(kEnd);
    id = result;
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}
