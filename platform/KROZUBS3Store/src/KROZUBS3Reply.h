// KROZUBS3Reply: what an S3 service answered one request: its status, its headers (names
// in lower case) and, unless the body went to the caller's buffer, up to 64 KiB of its
// body (an error document, an upload's id). Not thread-safe; a plain value.
#pragma once

#include <cstddef>
#include <map>
#include <string>

struct KROZUBS3Reply {
  long status = 0;
  std::map<std::string, std::string> headers;
  std::string text;
  std::size_t received = 0;  // body bytes written into the caller's buffer

  bool Succeeded() const { return status >= 200 && status < 300; }
  // The value of header name (lower case), empty when absent. Throws std::bad_alloc.
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};
