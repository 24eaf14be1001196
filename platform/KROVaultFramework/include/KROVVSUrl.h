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
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSUrl {
 public:
  // The empty URL (IsSet is false).
  KROVVSUrl() = default;
  KROVVSUrl(const KROOmxKeyString& protocol, const KROOmxKeyString& secondKey,
            const KROUnicodeString& body)
      : _protocol(protocol), _secondKey(secondKey), _body(body) {}

  // A file URL for a local path: protocol "file", no second key, the path as body.
  static KROVVSUrl FromFilePath(const KROUnicodeString& path);

  const KROOmxKeyString& GetProtocol() const { return _protocol; }
  const KROOmxKeyString& GetSecondKey() const { return _secondKey; }
  // The body given at construction.
  const KROUnicodeString& GetBody() const { return _body; }

  // False only for the empty URL (all three parts empty).
  bool IsSet() const { return !_protocol.IsEmpty() || !_secondKey.IsEmpty() || !_body.IsEmpty(); }
  // Whether the protocol is "file".
  bool IsFileUrl() const;

  // Appends the text form. S_OK; E_FAIL for an empty URL; E_INVALIDARG for a protocol
  // holding ":" or a second key holding "}", which could not be read back, and for
  // either holding a NUL byte (text untouched on failure). The body is written whole;
  // a reader that needs one URL per line refuses line ends itself.
  HRESULT ConvertToString(KROUnicodeString& text) const;
  // The text form, empty for an empty URL (or one ConvertToString refuses).
  KROUnicodeString ToUnicodeString() const;
  // Parses a text form: the protocol up to the first ":", the second key between a "{"
  // right after it and the first "}", the rest as the body. The empty text gives the
  // empty URL. E_INVALIDARG (URL untouched) when a non-empty text has no ":", or an
  // opening "{" is not closed.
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
