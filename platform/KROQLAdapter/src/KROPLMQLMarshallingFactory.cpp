#include "KROPLMQLMarshallingFactory.h"

#include <string>
#include <string_view>

#include "KROExceptionResult.h"
#include "KROMD5Builder.h"

namespace {

// Long enough to recognise a body in a directory listing, short enough that the whole
// name stays far below the 255-byte limit of common file systems.
constexpr std::size_t kReadableLength = 96;

bool IsKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// Only ASCII is kept, so a multi-byte character can never be cut in half, and no
// separator, control character or reserved character of either system gets through.
std::string ReadablePart(std::string_view body) {
  std::string readable;
  readable.reserve(kReadableLength);
  bool pendingSeparator = false;
  for (const char c : body) {
    if (readable.size() >= kReadableLength) break;
    if (!IsKept(c)) {
      pendingSeparator = true;
      continue;
    }
    // A leading "." would hide the file on Unix; a leading "_" carries nothing.
    if (readable.empty() && c == '.') continue;
    if (pendingSeparator && !readable.empty()) {
      readable += '_';
      if (readable.size() >= kReadableLength) break;
    }
    pendingSeparator = false;
    readable += c;
  }
  while (!readable.empty() && readable.back() == '_') readable.pop_back();
  return readable;
}

// Lower-case hex of the MD5 of data, or an empty string when the digest is unavailable.
std::string Md5Hex(std::string_view data) {
  KROMD5Builder md5;
  KROMD5 digest;
  if (FAILED(md5.Update(data.data(), data.size())) || FAILED(md5.Finish(digest))) return {};
  return digest.ToHex();
}

}  // namespace

HRESULT KROPLMQLMarshallingFactory::MarshallZUBUrl(const KROUnicodeString& body,
                                                   KROUnicodeString& /*scratch1*/,
                                                   KROUnicodeString& name,
                                                   KROUnicodeString& /*scratch2*/) {
  if (body.IsEmpty()) return E_INVALIDARG;
  try {
    const std::string hex = Md5Hex(body.view());
    if (hex.empty()) return E_FAIL;
    std::string result = ReadablePart(body.view());
    result += '_';
    result += hex;
    name = KROUnicodeString(std::move(result));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
