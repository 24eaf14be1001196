// VvsIndexLookup: the first steps of the commands that read the vault index (ls, verify,
// rm): the paths given read as vault paths, the existing index opened and asked once for
// what it holds at or under them, and each path told held or not (VvsIndexHoldings).
// Not thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VvsIndex.h"
#include "VvsIndexHoldings.h"

class VvsIndexLookup {
 public:
  // Reads given as vault paths (none: every document, when allWhenNone), opens the
  // existing index and finds the documents it holds at or under them, and the folders
  // too with withFolders (else only documents make a path held). Returns 0,
  // or the exit status after saying why on standard error: 2 for a path that cannot be a
  // vault path (a usage error of command), 1 when the index cannot be read.
  int Find(const char* command, const std::vector<std::string>& given, bool allWhenNone,
           bool withFolders);

  // Says on standard error, for each path given that the index holds nothing at or under,
  // that it is not in the index; their count.
  int SayNotHeld(const std::vector<std::string>& given) const;

  const std::vector<std::string>& Paths() const { return _paths; }  // one per path given
  const std::vector<VvsIndexDocument>& Documents() const { return _documents; }
  const std::vector<VvsIndexFolder>& Folders() const { return _folders; }
  const VvsIndexHoldings& Holdings() const { return *_holdings; }  // after a Find that gave 0
  VvsIndex& Index() { return _index; }
  const std::filesystem::path& File() const { return _file; }  // the index file, after Find

 private:
  std::vector<std::string> _paths;
  std::filesystem::path _file;
  VvsIndex _index;
  std::vector<VvsIndexDocument> _documents;
  std::vector<VvsIndexFolder> _folders;
  std::unique_ptr<VvsIndexHoldings> _holdings;
};
