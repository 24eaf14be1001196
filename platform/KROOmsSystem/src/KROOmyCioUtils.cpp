#include "KROOmyCioUtils.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>
#include <string>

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
    std::string text = std::to_string(urlText.str().size());
    text += ':';
    text += urlText.str();
    text += context.str();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha256(),
                   nullptr) != 1 ||
        digestLength * 2 < static_cast<unsigned int>(kNameLength))
      return E_FAIL;

    static constexpr char kDigits[] = "0123456789abcdef";
    KROOmyStreamId result;
    std::memcpy(result.bytes, kPrefix, kNameOffset);
    for (int i = 0; i < kNameLength; ++i) {
      const unsigned char byte = digest[i / 2];
      result.bytes[kNameOffset + i] =
          static_cast<std::uint8_t>(kDigits[(i % 2 == 0) ? (byte >> 4) : (byte & 0x0f)]);
    }
    result.bytes[sizeof result.bytes - 1] = static_cast<std::uint8_t>(kEnd);
    id = result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
