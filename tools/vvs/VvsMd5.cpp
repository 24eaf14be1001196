/*
 * Feeds data piece by piece to an OpenSSL digest context, with one flag that carries a failure at
 * any step through to Finish.
 */
#include "VvsMd5.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "KROMD5.h"

VvsMd5::VvsMd5()
    : _context(EVP_MD_CTX_new()),
      _ok(_context != nullptr && EVP_DigestInit_ex(_context, EVP_md5(), nullptr) == 1) {}

VvsMd5::~VvsMd5() { EVP_MD_CTX_free(_context); }

bool VvsMd5::Update(const void* data, std::size_t size) {
  _ok = _ok && EVP_DigestUpdate(_context, data, size) == 1;
  return _ok;
}

bool VvsMd5::Finish(std::string& hex) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int length = 0;
  if (!_ok || EVP_DigestFinal_ex(_context, digest.data(), &length) != 1 || length != digest.size())
    return false;
  char text[33];
  // The buffer holds 32 digits and the terminating null.
  KROMD5(digest).ConvertToHexaString(text, sizeof text);
  hex = text;
  return true;
}
