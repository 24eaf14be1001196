/*
 * Converts URLs between their parts (protocol, second key, body) and the text form
 * protocol:{secondKey}body, in which the braces appear only when needed. ConvertToString refuses
 * keys that FromString would split at another place.
 */
#include "KROVVSUrl.h"

#include <cstring>

#include "KROExceptionResult.h"

namespace {

constexpr const char* kFileProtocol = "file";

}  // namespace

KROVVSUrl KROVVSUrl::FromFilePath(const KROUnicodeString& path) {
  return KROVVSUrl(kFileProtocol, KROOmxKeyString(), path);
}

bool KROVVSUrl::IsFileUrl() const {
  return std::strcmp(_protocol.ConvertToChar(), kFileProtocol) == 0;
}

HRESULT KROVVSUrl::ConvertToString(KROUnicodeString& text) const {
  if (!IsSet()) return E_FAIL;
  const std::string_view protocol = _protocol.view();
  const std::string_view secondKey = _secondKey.view();
  // Such keys would not read back as themselves; a NUL byte would cut the key wherever
  // the text is read as a C string.
  if (protocol.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos ||
      secondKey.find_first_of(std::string_view("}\0", 2)) != std::string_view::npos)
    return E_INVALIDARG;
  try {
    KROUnicodeString result(protocol);
    result += ':';
    // A body that starts with "{" gets an empty "{}" in front, or its own braces would be read as
    // the second key: protocol "p" with body "{a}b" gives "p:{}{a}b", which FromString splits back
    // into an empty second key and "{a}b".
    if (!secondKey.empty() || _body.CharAt(0) == '{') {
      result += '{';
      result += secondKey;
      result += '}';
    }
    result += _body;
    // Appends to what the caller's text already holds, and only once the result is whole.
    text += result;
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

KROUnicodeString KROVVSUrl::ToUnicodeString() const {
  KROUnicodeString text;
  if (FAILED(ConvertToString(text))) text.Clear();
  return text;
}

HRESULT KROVVSUrl::FromString(const KROUnicodeString& text) {
  if (text.IsEmpty()) {
    *this = KROVVSUrl();
    return S_OK;
  }
  try {
    const std::string_view view = text.view();
    // Only the first colon separates, so the body may hold others: "file:C:/a" gives protocol
    // "file" and body "C:/a".
    const std::size_t colon = view.find(':');
    if (colon == std::string_view::npos) return E_INVALIDARG;
    std::string_view rest = view.substr(colon + 1);
    std::string_view secondKey;
    if (!rest.empty() && rest.front() == '{') {
      const std::size_t close = rest.find('}');
      if (close == std::string_view::npos) return E_INVALIDARG;
      secondKey = rest.substr(1, close - 1);
      rest = rest.substr(close + 1);
    }
    *this = KROVVSUrl(KROOmxKeyString(KROUnicodeString(view.substr(0, colon))),
                      KROOmxKeyString(KROUnicodeString(secondKey)), KROUnicodeString(rest));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
