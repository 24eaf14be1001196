/*
 * Builds the three header lines that authenticate an S3 request. Method, path, query and the
 * sorted headers are folded into one canonical text, whose hash goes into a second text, and that
 * one is signed with a key derived from the secret through a chain of HMACs. A single time value
 * feeds the date header, the scope and the key, so they agree with each other. Nothing is kept
 * between calls, and a failing hash leaves by exception.
 */
#include "KROZUBS3Signer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "KROHex.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Blank or empty text must return here: substr would throw std::out_of_range when started at
  // npos.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest) == nullptr) {
    throw std::runtime_error("SHA-256 failed");
  }
  return KROHex::Encode(digest, sizeof digest, KROHexCase::Lower);
}

std::string Hmac(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
           &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  // The MAC is raw bytes and may contain zeros, so the length is passed instead of relying on a
  // terminator.
  return std::string(reinterpret_cast<const char*>(mac), length);
}

// Wipes the keys derived from the secret as they go.
struct Wiped {
  std::string text;
  ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

std::vector<std::string> KROZUBS3Signer::Sign(const KROZUBS3Credentials& credentials,
                                              const std::string& region, const Request& request,
                                              std::time_t now) {
  tm utc{};
  ::gmtime_r(&now, &utc);
  // Sized for the text and its terminator: "20240305T070809Z" is 16 characters, "20240305" is 8.
  char stamp[17], day[9];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::strftime(day, sizeof day, "%Y%m%d", &utc);

  std::map<std::string, std::string> headers;  // sorted by name, as the signature wants
  headers["host"] = request.host;
  headers["x-amz-date"] = stamp;
  // Names differing only in case fall on one entry, and the last value wins.
  for (const auto& [name, value] : request.headers) headers[Lower(name)] = Trimmed(value);
  std::string canonical = request.method + "\n" + request.path + "\n" + request.query + "\n";
  std::string signedHeaders;
  for (const auto& [name, value] : headers) {
    canonical += name + ":" + value + "\n";
    signedHeaders += (signedHeaders.empty() ? "" : ";") + name;
  }
  const auto payload = headers.find("x-amz-content-sha256");
  // Each header line already ended in a newline, so this one makes the blank line that closes the
  // header block.
  canonical += "\n" + signedHeaders + "\n" +
               (payload == headers.end() ? std::string("UNSIGNED-PAYLOAD") : payload->second);

  const std::string scope = std::string(day) + "/" + region + "/s3/aws4_request";
  const std::string toSign =
      "AWS4-HMAC-SHA256\n" + std::string(stamp) + "\n" + scope + "\n" + Sha256Hex(canonical);
  // Each key is the HMAC made with the one before, over day, region, service and the closing word
  // in the order the scope lists them. The final key therefore fits that one scope only.
  const Wiped secret{"AWS4" + credentials.secretKey};
  const Wiped dayKey{Hmac(secret.text, day)};
  const Wiped regionKey{Hmac(dayKey.text, region)};
  const Wiped serviceKey{Hmac(regionKey.text, "s3")};
  const Wiped signingKey{Hmac(serviceKey.text, "aws4_request")};
  const std::string mac = Hmac(signingKey.text, toSign);
  return {"Host: " + request.host, "x-amz-date: " + std::string(stamp),
          "Authorization: AWS4-HMAC-SHA256 Credential=" + credentials.accessKey + "/" + scope +
              ", SignedHeaders=" + signedHeaders +
              ", Signature=" + KROHex::Encode(mac.data(), mac.size(), KROHexCase::Lower)};
}
