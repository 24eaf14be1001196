// KROZUBS3Signer: AWS Signature Version 4 for an S3 request, for the few requests
// libcurl's own signing gets wrong: libcurl 7.88 orders the signed headers by whole
// "name:value" lines, so "x-amz-copy-source-range" goes before "x-amz-copy-source" and
// the service refuses the signature of every part copy. The caller gives the request's
// host, path and query as they go on the wire (the query in canonical form), and every
// header to sign, including x-amz-content-sha256 (whose value is the payload's hash, or
// UNSIGNED-PAYLOAD). Stateless; the secret goes into the keyed hashes only.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "KROZUBS3Credentials.h"

class KROZUBS3Signer {
 public:
  struct Request {
    std::string method, host, path, query;  // path as sent ("/bucket/key"), URI-safe
    // Header names (any case) and values, x-amz-content-sha256 among them.
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // The header lines to send with the request besides its own ("Host: ...",
  // "x-amz-date: ...", "Authorization: AWS4-HMAC-SHA256 Credential=..."), signed for the
  // region's "s3" service at time now. Throws std::bad_alloc, or std::runtime_error when
  // OpenSSL's hashes fail.
  static std::vector<std::string> Sign(const KROZUBS3Credentials& credentials,
                                       const std::string& region, const Request& request,
                                       std::time_t now);
};
