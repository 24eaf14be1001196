// KROZUBBase64Url: the URL-safe base64 alphabet ("-" and "_"), without padding, so that
// a ticket is one word of printable ASCII. Stateless.
#pragma once

#include <string>
#include <string_view>

class KROZUBBase64Url {
 public:
  static std::string Encode(std::string_view bytes);
  // False for any character outside the alphabet, an impossible length, or unused bits
  // that are not zero (so each byte string has exactly one text).
  static bool Decode(std::string_view text, std::string& bytes);
};
