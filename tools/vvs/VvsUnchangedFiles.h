// VvsUnchangedFiles: which files of a put the index already holds as they are.
//
// A file is unchanged when the index holds its vault path with its size, its
// modification time and its MD5. Size and time are compared first; only the files they
// match are read for their MD5 (VvsFileDigest::OfEach, a few threads for many files).
// Stateless; thread-safe.
#pragma once

#include <vector>

#include "VvsIndexDocument.h"
#include "VvsPutSources.h"

class VvsUnchangedFiles {
 public:
  // For each of files, the document the index holds for it when it is unchanged, else
  // null. documents must be sorted by vault path (VvsIndex::Find gives them so) and
  // outlive the answer. std::bad_alloc when the files cannot be read for want of memory.
  static std::vector<const VvsIndexDocument*> Find(const std::vector<VvsPutFile>& files,
                                                   const std::vector<VvsIndexDocument>& documents);
};
