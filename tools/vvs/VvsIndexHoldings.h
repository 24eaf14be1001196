// VvsIndexHoldings: what vault paths the documents and folders found in the vault index
// answer for, so that each path a command was given is told held or not in constant time
// however many were given (a list from --from may hold 100,000).
// Not thread-safe once made; made once per command.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "VvsIndexDocument.h"
#include "VvsIndexFolder.h"

class VvsIndexHoldings {
 public:
  VvsIndexHoldings(const std::vector<VvsIndexDocument>& documents,
                   const std::vector<VvsIndexFolder>& folders);

  // Whether a document's vault path is path.
  bool HoldsDocument(const std::string& path) const { return _documents.count(path) != 0; }
  // Whether path is a folder of the index: one put, or one above a document or a folder.
  bool HoldsFolder(const std::string& path) const { return _folders.count(path) != 0; }
  // Whether the index holds anything at or under path.
  bool Holds(const std::string& path) const { return HoldsDocument(path) || HoldsFolder(path); }

 private:
  std::unordered_set<std::string> _documents;
  std::unordered_set<std::string> _folders;
};
