#include "KROZUBS3StoreUrl.h"

#include "KROExceptionResult.h"
#include "KROHex.h"

namespace {
bool IsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsAlnum(char c) { return IsLowerOrDigit(c) || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsAlnum(c) || c == '-' || c == '.' || c == '_'; }

// The length is tested first because front() and back() need a non-empty text.
bool IsBucket(std::string_view text) {
  if (text.size() < 3 || text.size() > 63) return false;
  if (!IsLowerOrDigit(text.front()) || !IsLowerOrDigit(text.back())) return false;
  for (const char c : text) {
    if (!IsLowerOrDigit(c) && c != '-' && c != '.') return false;
  }
  return true;
}

// "/"-separated plain names, as stream names are spelled.
bool IsPrefix(std::string_view text) {
  // Each round takes the part up to the next "/" or the end. "a/b" gives "a" and "b"; "a//b", "a/"
  // and an empty text each yield an empty part and are refused.
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = std::min(text.find('/', begin), text.size());
    const std::string_view part = text.substr(begin, end - begin);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      if (!IsNameChar(c)) return false;
    }
    if (end == text.size()) return true;
    begin = end + 1;
  }
}

// "http(s)://host[:port]": a host of letters, digits, "-" and "." (or an IPv4 address),
// a port of 1-5 digits.
bool IsEndpoint(std::string_view text) {
  std::string_view rest;
  if (text.rfind("http://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("https://", 0) == 0) {
    rest = text.substr(8);
  } else {
    return false;
  }
  // Without a colon the host is the whole rest. A second colon lands in the port and a "/" after
  // the host lands in one of the two, so both are refused, even a lone trailing slash.
  const std::size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  if (host.empty()) return false;
  for (const char c : host) {
    if (!IsAlnum(c) && c != '-' && c != '.') return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsRegion(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    if (!IsAlnum(c) && c != '-') return false;
  }
  return true;
}

// Percent-decoded text; false for a broken escape.
bool Decoded(std::string_view text, std::string& plain) {
  plain.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      plain.push_back(text[at]);
      continue;
    }
    unsigned char byte = 0;
    // Both hex digits must lie inside the text: "%41" gives "A", while "%4" at the end is refused.
    // A "+" is kept as it stands.
    if (at + 2 >= text.size() ||
        !KROHex::Decode(text.substr(at + 1, 2), &byte, 1, KROHexAccept::EitherCase)) {
      return false;
    }
    plain.push_back(static_cast<char>(byte));
    at += 2;
  }
  return true;
}
}  // namespace

HRESULT KROZUBS3StoreUrl::Parse(std::string_view text, KROZUBS3StoreUrl& url) {
  return KROGuard([&]() -> HRESULT {
    constexpr std::string_view kScheme = "s3://";
    if (text.rfind(kScheme, 0) != 0) return E_INVALIDARG;
    text.remove_prefix(kScheme.size());
    const std::size_t question = text.find('?');
    if (question == std::string_view::npos) return E_INVALIDARG;
    const std::string_view path = text.substr(0, question), query = text.substr(question + 1);
    KROZUBS3StoreUrl parsed;
    const std::size_t slash = path.find('/');
    parsed.bucket = std::string(path.substr(0, slash));
    if (!IsBucket(parsed.bucket)) return E_INVALIDARG;
    if (slash != std::string_view::npos) {
      std::string_view prefix = path.substr(slash + 1);
      // One trailing slash is forgiven, so "a/b" and "a/b/" both end up as "a/b/"; "a//" still
      // ends in a slash after this and fails IsPrefix.
      if (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
      if (!prefix.empty()) {
        if (!IsPrefix(prefix)) return E_INVALIDARG;
        parsed.prefix = std::string(prefix) + "/";
      }
    }
    bool haveEndpoint = false, haveRegion = false;
    std::size_t begin = 0;
    for (;;) {
      // An empty query, a doubled "&" or a trailing one gives a parameter without "=", which is
      // refused below.
      const std::size_t end = std::min(query.find('&', begin), query.size());
      const std::string_view parameter = query.substr(begin, end - begin);
      const std::size_t equals = parameter.find('=');
      if (equals == std::string_view::npos) return E_INVALIDARG;
      const std::string_view key = parameter.substr(0, equals);
      std::string value;
      if (!Decoded(parameter.substr(equals + 1), value)) return E_INVALIDARG;
      // A repeated key, an unknown key and a bad value all fall through to the refusal. The key
      // itself is compared undecoded.
      if (key == "endpoint" && !haveEndpoint && IsEndpoint(value)) {
        parsed.endpoint = value;
        haveEndpoint = true;
      } else if (key == "region" && !haveRegion && IsRegion(value)) {
        parsed.region = value;
        haveRegion = true;
      } else {
        return E_INVALIDARG;
      }
      if (end == query.size()) break;
      begin = end + 1;
    }
    if (!haveEndpoint || !haveRegion) return E_INVALIDARG;
    url = std::move(parsed);
    return S_OK;
  });
}

std::string KROZUBS3StoreUrl::Name() const {
  // Relies on a non-empty prefix ending in "/", as Parse stores it, and drops that slash. Endpoint
  // and region are left out, so equal bucket and prefix read the same at two endpoints.
  return "s3://" + bucket + (prefix.empty() ? "" : "/" + prefix.substr(0, prefix.size() - 1));
}
