/*
 * Turns vault paths into work for a restore: download items for the documents, and a remembered
 * list of folders. Make queries the index, chooses local names and fills both; RestoreFolders
 * later uses the folders that Make kept in the object, so it has to run after Make and after the
 * files are written.
 */
#include "VvsRestorePlan.h"

#include <algorithm>

#include "VvsFileAttributes.h"
#include "VvsIndexHoldings.h"
#include "VvsLocalNames.h"

namespace fs = std::filesystem;

// Appends to items and problems without clearing them, and a second call on the same object also
// adds to the folders and renames of the first.
HRESULT VvsRestorePlan::Make(VvsIndex& index, const std::vector<std::string>& vaultPaths,
                             std::size_t nameMax, std::vector<VvsDownloadItem>& items,
                             VvsProblems& problems, std::string& problem) {
  std::vector<VvsIndexDocument> documents;
  std::vector<VvsIndexFolder> folders;
  const HRESULT hr = index.Find(vaultPaths, documents, problem, &folders);
  // An index failure returns before items or problems are touched.
  if (FAILED(hr)) return hr;
  const VvsIndexHoldings held(documents, folders);
  for (const std::string& path : vaultPaths) {
    if (!held.Holds(path))
      problems.emplace_back(path, "not in the vault index " + index.File().string());
  }
  std::vector<std::string> documentPaths, folderPaths;
  for (const VvsIndexDocument& d : documents) documentPaths.push_back(d.path);
  for (const VvsIndexFolder& f : folders) folderPaths.push_back(f.path);
  // Names are chosen for the whole set in one call, and names[k] is then taken as the name of
  // documents[k], so the order of documents must not change in between.
  const std::vector<VvsLocalNames::Name> names =
      VvsLocalNames::ForDocuments(documentPaths, folderPaths, nameMax);
  for (std::size_t k = 0; k < documents.size(); ++k) {
    const VvsIndexDocument& d = documents[k];
    VvsDownloadItem item;
    item.given = d.path;
    item.source = d.url;
    item.name = names[k].local;
    item.restore = true;
    item.mode = d.mode;
    item.mtimeNs = d.mtimeNs;
    if (!names[k].reason.empty())
      _renamed.emplace_back(d.path, "written as " + names[k].local + ": " + names[k].reason);
    items.push_back(std::move(item));
  }
  for (const VvsIndexFolder& f : folders) {
    const VvsLocalNames::Name name = VvsLocalNames::ForFolder(f.path, nameMax);
    if (!name.reason.empty())
      _renamed.emplace_back(f.path + "/", "made as " + name.local + "/: " + name.reason);
    _folders.emplace_back(name.local, f);
  }
  return S_OK;
}

bool VvsRestorePlan::RestoreFolders(const fs::path& root, VvsProblems& problems) const {
  // Pointers into _folders let the list be sorted without copying it or changing the plan.
  std::vector<const std::pair<std::string, VvsIndexFolder>*> order;
  for (const auto& folder : _folders) order.push_back(&folder);
  // Deepest first: giving a folder its time must come after every change inside it.
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    // Depth is the number of slashes: a/b/c (2) comes before a/b (1), and a (0) is last.
    return std::count(a->first.begin(), a->first.end(), '/') >
           std::count(b->first.begin(), b->first.end(), '/');
  });
  bool restored = true;
  for (const auto* entry : order) {
    const fs::path path = root / entry->first;
    std::error_code ec;
    // A folder that already exists is no error here; missing parents are made too and get their
    // own mode and time later if the plan lists them.
    fs::create_directories(path, ec);
    std::string error;
    if (ec) {
      problems.emplace_back(path.string(), "cannot make the folder (" + ec.message() + ")");
      // One bad folder does not stop the others; it only turns the final answer to false.
      restored = false;
    } else if (!VvsFileAttributes::Set(path, entry->second.mode, entry->second.mtimeNs, error)) {
      problems.emplace_back(path.string(), error);
      restored = false;
    }
  }
  return restored;
}
