// VvsRestorePlan: what a get of vault paths brings back, from the vault index: a
// download item per document at or under each vault path (with its local name, mode and
// modification time) and the folders to make again, empty ones included.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "VvsDownload.h"
#include "VvsIndex.h"
#include "VvsProblems.h"

class VvsRestorePlan {
 public:
  // Looks each vault path up (one query per path) and adds an item to items per
  // document, named by VvsLocalNames for a file system of nameMax-byte names. A vault
  // path the index does not hold is added to problems. The index's failures
  // (VvsIndex's codes), with problem naming it.
  HRESULT Make(VvsIndex& index, const std::vector<std::string>& vaultPaths, std::size_t nameMax,
               std::vector<VvsDownloadItem>& items, VvsProblems& problems, std::string& problem);

  // (vault path, what it is written as and why) for each name that cannot be used as it
  // is.
  const VvsProblems& Renamed() const { return _renamed; }

  // Makes every folder of the plan under root and gives each its mode and time, the
  // deepest first (a name placed in a folder changes its time): call once the files are
  // in place. False with problems added for a folder that could not be.
  bool RestoreFolders(const std::filesystem::path& root, VvsProblems& problems) const;

 private:
  std::vector<std::pair<std::string, VvsIndexFolder>> _folders;  // (local name, folder)
  VvsProblems _renamed;
};
