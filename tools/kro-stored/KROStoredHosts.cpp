/*
 * Checks bearer credentials against stored SHA-256 digests, and makes new tokens and their hex
 * digests. Check parses the header, hashes the token and compares digests, and looks at revocation
 * last.
 */
#include "KROStoredHosts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "KROHex.h"

namespace {
using Digest = std::array<unsigned char, 32>;

Digest Sha256(std::string_view text) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}
}  // namespace

HRESULT KROStoredHosts::Check(std::string_view authorization, std::string& host,
                              std::string& why) const {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.empty()) {
    why = "no host credential was given";
    return KRO_E_ZUB_AUTHENTICATION;
  }
  const std::size_t colon = authorization.find(':');
  if (authorization.substr(0, kBearer.size()) != kBearer || colon == std::string_view::npos) {
    why = "the host credential is malformed; expected Bearer HOST:TOKEN";
    return KRO_E_ZUB_AUTHENTICATION;
  }
  // The prefix has no colon, so colon lies past it and the length cannot wrap. The first colon
  // splits: "Bearer a:b:c" gives name a and token b:c.
  const std::string_view name = authorization.substr(kBearer.size(), colon - kBearer.size());
  const Digest given = Sha256(authorization.substr(colon + 1));
  const KROStoredHost* found = nullptr;
  // No early exit, so the time taken does not tell where a name stands in the list; among
  // duplicates the last wins.
  for (const KROStoredHost& entry : _hosts) {
    if (entry.name == name) found = &entry;
  }
  static const Digest kNone{};
  const bool same =
      CRYPTO_memcmp(given.data(), (found ? found->tokenSha256 : kNone).data(), given.size()) == 0;
  // An unknown name was compared with kNone, so found is tested as well: that comparison alone
  // must not admit anyone.
  if (found == nullptr || !same) {
    why = "the host credential is not known here";
    return KRO_E_ZUB_AUTHENTICATION;
  }
  // Only a caller with the right token learns that it is revoked.
  if (found->revoked) {
    why = "the credential of host " + found->name + " is revoked";
    return KRO_E_ZUB_AUTHENTICATION;
  }
  host = found->name;
  return S_OK;
}

std::string KROStoredHosts::HashToken(std::string_view token) {
  const Digest digest = Sha256(token);
  return KROHex::Encode(digest.data(), digest.size(), KROHexCase::Lower);
}

HRESULT KROStoredHosts::NewToken(std::string& token) {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return E_FAIL;
  token = KROHex::Encode(bytes.data(), bytes.size(), KROHexCase::Lower);
  // Unlike a plain memset of a dying local, this wipe is not optimized away.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return S_OK;
}
