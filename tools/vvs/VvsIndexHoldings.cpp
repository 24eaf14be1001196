/*
 * Fills two hash sets once, so that the lookups only have to count a key.
 */
#include "VvsIndexHoldings.h"

#include "VvsVaultPath.h"

VvsIndexHoldings::VvsIndexHoldings(const std::vector<VvsIndexDocument>& documents,
                                   const std::vector<VvsIndexFolder>& folders) {
  for (const VvsIndexDocument& d : documents) {
    _documents.insert(d.path);
    // For "a/b/c.txt" the folder passed on is "a/b"; a path without a slash has no folder to add.
    const std::size_t slash = d.path.rfind('/');
    if (slash != std::string::npos) VvsVaultPath::AddWithFolders(d.path.substr(0, slash), _folders);
  }
  for (const VvsIndexFolder& f : folders) VvsVaultPath::AddWithFolders(f.path, _folders);
}
