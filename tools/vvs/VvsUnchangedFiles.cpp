/*
 * Sorts out unchanged files in two passes: a binary search by vault path with a comparison of size
 * and time, then an MD5 check of the files that passed. The first pass fills the answer
 * provisionally and the second takes back the entries whose content differs.
 */
#include "VvsUnchangedFiles.h"

#include <algorithm>
#include <filesystem>

#include "VvsFileDigest.h"

std::vector<const VvsIndexDocument*> VvsUnchangedFiles::Find(
    const std::vector<VvsPutFile>& files, const std::vector<VvsIndexDocument>& documents) {
  std::vector<const VvsIndexDocument*> unchanged(files.size(), nullptr);
  // candidates and paths grow together, so digests[k] belongs to files[candidates[k]].
  std::vector<std::size_t> candidates;
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const VvsPutFile& file = files[i];
    const auto found = std::lower_bound(
        documents.begin(), documents.end(), file.vaultPath,
        [](const VvsIndexDocument& d, const std::string& path) { return d.path < path; });
    if (found == documents.end() || found->path != file.vaultPath || found->size != file.size ||
        found->mtimeNs != file.mtimeNs)
      continue;
    // Points into documents itself, so that vector must not change while the answer is in use.
    unchanged[i] = &*found;
    candidates.push_back(i);
    paths.emplace_back(file.given);
  }
  const std::vector<VvsFileDigest::Result> digests = VvsFileDigest::OfEach(paths);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const VvsFileDigest::Result& digest = digests[k];
    const std::size_t i = candidates[k];
    // The size is compared again because the file may have changed since its size was first noted;
    // an unreadable file counts as changed.
    if (!digest.read || digest.size != files[i].size || digest.md5 != unchanged[i]->md5)
      unchanged[i] = nullptr;
  }
  return unchanged;
}
