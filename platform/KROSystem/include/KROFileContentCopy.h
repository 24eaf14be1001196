// KROFileContentCopy: the bytes of one open file into another by the cheapest move the
// file systems allow: a clone (FICLONE: the copy shares the source's blocks copy-on-write,
// so no data moves and a later write to either file changes that file only), else
// copy_file_range(2) in the kernel, else a streamed copy through one buffer. The one copy
// routine of the platform: the file copy (KROFileCopy) and the store's copy from another
// file system use it. Stateless; thread-safe (distinct descriptors).
#pragma once

#include <cstdint>
#include <string>

#include "KROFileDescriptor.h"
#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KROFileContentCopy {
 public:
  enum class Move { Clone, CopyFileRange, StreamedCopy };

  // Fills out, a new empty regular file open for writing, with all of in (from the
  // current offsets, which must be the files' starts, to in's end, so that a source that
  // grew shows in copied). S_OK with the move used and the bytes copied; otherwise the
  // system's code (KROResultFromErrno: STG_E_MEDIUMFULL, ...) with failure (when given)
  // "<what>: <why>"; out then holds part of in at most. Never throws.
  static HRESULT Fill(KROFileDescriptor& in, KROFileDescriptor& out, Move& used,
                      std::uint64_t& copied, std::string* failure = nullptr);

  // "clone", "copy_file_range" or "streamed copy", for traces.
  static const char* NameOf(Move move);
};
