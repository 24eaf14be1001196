// VvsVaultPath: vault paths as users type them.
//
// A vault path is "/"-separated and relative ("doc/a/b"); trailing "/" are dropped
// ("doc/" is "doc"). Stateless; thread-safe.
#pragma once

#include <string>
#include <unordered_set>

class VvsVaultPath {
 public:
  // The vault path given names, or false with usage saying why it cannot be one: empty,
  // absolute, or with an empty, "." or ".." part.
  static bool Normalize(const std::string& given, std::string& path, std::string& usage);
  // Whether path is folder or lies under it ("" holds everything).
  static bool IsAtOrUnder(const std::string& path, const std::string& folder);
  // Adds path and every folder above it ("a/b/c" adds "a/b/c", "a/b" and "a") to held:
  // afterwards a vault path is at or above something added when held has it, in
  // constant time however many paths are asked about.
  static void AddWithFolders(const std::string& path, std::unordered_set<std::string>& held);
};
