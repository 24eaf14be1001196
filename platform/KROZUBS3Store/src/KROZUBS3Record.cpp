/*
 * Turns a stream's size and MD5 into object metadata headers and back, and an MD5 into a
 * Content-MD5 header.
 */
#include "KROZUBS3Record.h"

#include <openssl/evp.h>

#include <charconv>

void KROZUBS3Record::AddTo(KROZUBS3Request& request, const KROZUBStreamInfo& info) {
  request.AddHeader("x-amz-meta-size: " + std::to_string(info.size));
  request.AddHeader("x-amz-meta-md5: " + info.md5.ToHex());
}

bool KROZUBS3Record::From(const KROZUBS3Reply& reply, KROZUBStreamInfo& info) {
  const std::string size = reply.Header("x-amz-meta-size"), md5 = reply.Header("x-amz-meta-md5");
  // Filled apart from info, so a broken record leaves the caller's value as it was.
  KROZUBStreamInfo found;
  const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), found.size);
  if (size.empty() || error != std::errc() || end != size.data() + size.size()) return false;
  if (!KROMD5::FromHex(md5, found.md5)) return false;
  info = found;
  return true;
}

std::string KROZUBS3Record::ContentMd5(const KROMD5& digest) {
  // 16 bytes become 24 base64 characters and a closing zero, which fit in 32.
  unsigned char text[32] = {};
  const int length = EVP_EncodeBlock(text, digest.Bytes().data(), 16);
  return "Content-MD5: " + std::string(reinterpret_cast<const char*>(text), length);
}
