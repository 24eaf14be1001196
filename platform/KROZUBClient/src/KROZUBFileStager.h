// KROZUBFileStager: puts a copy of a large file into a staging folder by the cheapest
// correct move the file systems allow.
//
// The staged file is made under a temporary name in the folder and renamed to its
// final name only when it is complete and its size is right, so no half-copied file
// ever stands under the final name; on failure the temporary file is removed. The
// source is only read (or linked): it is never changed or removed.
//
// Moves, cheapest first: a hard link (link(2)) when source and folder share a file
// system (no data is copied; the staged name is a second name of the same file),
// else copy_file_range(2) (the kernel copies, or clones on file systems that can),
// else a streamed copy through one fixed buffer. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <string>

#include "KROTypes.h"

class KROZUBFileStager {
 public:
  enum class Move { HardLink, CopyFileRange, StreamedCopy };

  // Stages the regular file source (native path; a symbolic link is followed) as
  // folder/name and checks that the staged file has the size the source had when the
  // staging began. S_OK with the move used and that size; otherwise a failure
  // (STG_E_FILENOTFOUND for a missing source, E_INVALIDARG for a source that is not a
  // regular file, KRO_E_ZUB_SIZE_MISMATCH when the sizes differ, system errors as
  // codes) with the reason in error and nothing left in the folder.
  static HRESULT Stage(const std::string& source, const std::string& folder,
                       const std::string& name, Move& used, std::uint64_t& size,
                       std::string& error);
};
