// KROVVSUrl: a vault URL made of a protocol key, a second key and a body text.
//
// Text form (ConvertToString / FromString):
//   <protocol> ":" [ "{" <second key> "}" ] <body>
// The braces appear when the second key is not empty, and also ("{}") when it is empty
// but the body itself begins with "{", so that every URL reads back as itself.
// Vault URLs carry "(" physOID ")" descriptor "(" ... ")" in their body, e.g.
//   zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note ''A''',12,7,'k','main')
// A file URL has protocol "file" and the path as its body: "file:/tmp/a.bin".
#pragma once

#include <functional>

#include "KROOmxKeyString.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROVVSUrl {
 public:
  // The empty URL (IsSet is false).
  KROVVSUrl() = default;
  KROVVSUrl(const KROOmxKeyString& protocol, const KROOmxKeyString& secondKey,
            const KROUnicodeString& body)
      : _protocol(protocol), _secondKey(secondKey), _body(body) {}

  // A file URL for a local path.
  static KROVVSUrl FromFilePath(const KROUnicodeString& path);

  const KROOmxKeyString& GetProtocol() const { return _protocol; }
  const KROOmxKeyString& GetSecondKey() const { return _secondKey; }
  // The body given at construction.
  const KROUnicodeString& GetBody() const { return _body; }

  bool IsSet() const { return !_protocol.IsEmpty() || !_body.IsEmpty(); }
  bool IsFileUrl() const;

  // Appends the text form. S_OK, or E_FAIL for an empty URL (text untouched).
  HRESULT ConvertToString(KROUnicodeString& text) const;
  // The text form, empty for an empty URL.
  KROUnicodeString ToUnicodeString() const;
  // Parses a text form. E_INVALIDARG (URL untouched) when there is no ":" after a
  // non-empty protocol, or an opening "{" is not closed.
  HRESULT FromString(const KROUnicodeString& text);

  friend bool operator==(const KROVVSUrl& a, const KROVVSUrl& b) {
    return a._protocol == b._protocol && a._secondKey == b._secondKey && a._body == b._body;
  }

 private:
  KROOmxKeyString _protocol;
  KROOmxKeyString _secondKey;
  KROUnicodeString _body;
};

template <>
struct std::hash<KROVVSUrl> {
  std::size_t operator()(const KROVVSUrl& u) const noexcept {
    std::size_t h = std::hash<KROOmxKeyString>{}(u.GetProtocol());
    h = h * 31 + std::hash<KROOmxKeyString>{}(u.GetSecondKey());
    return h * 31 + std::hash<KROUnicodeString>{}(u.GetBody());
  }
};
