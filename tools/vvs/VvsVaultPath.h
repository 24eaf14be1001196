// VvsVaultPath: vault paths as users type them.
//
// A vault path is "/"-separated and relative ("doc/a/b"); trailing "/" are dropped
// ("doc/" is "doc"). Stateless; thread-safe.
#pragma once

#include <string>

class VvsVaultPath {
 public:
  // The vault path given names, or false with usage saying why it cannot be one: empty,
  // absolute, or with an empty, "." or ".." part.
  static bool Normalize(const std::string& given, std::string& path, std::string& usage);
  // Whether path is folder or lies under it ("" holds everything).
  static bool IsAtOrUnder(const std::string& path, const std::string& folder);
};
