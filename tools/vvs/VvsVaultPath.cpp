/*
 * Checks and compares vault paths purely as text, without looking at a file system.
 */
#include "VvsVaultPath.h"

bool VvsVaultPath::Normalize(const std::string& given, std::string& path, std::string& usage) {
  path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The loop above leaves one character standing, so "/" and "///" both arrive here as "/" and are
  // refused as absolute.
  if (path.empty() || path[0] == '/') {
    usage = "'" + given + "' is not a vault path (as vvs put printed it: \"doc/a.txt\")";
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // For the last part the length is npos, which takes the rest of the string.
    const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") {
      usage = "'" + given + "' is not a vault path: it has an empty, \".\" or \"..\" part";
      return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool VvsVaultPath::IsAtOrUnder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path == folder) return true;
  // The "/" test keeps "doc2/a" from counting as lying under "doc".
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

void VvsVaultPath::AddWithFolders(const std::string& path, std::unordered_set<std::string>& held) {
  std::string at = path;
  // A path already in held was added with its folders, so the climb can stop there. This relies on
  // held being filled only by this function.
  while (held.insert(at).second) {
    const std::size_t slash = at.rfind('/');
    if (slash == std::string::npos) return;
    at.resize(slash);
  }
}
