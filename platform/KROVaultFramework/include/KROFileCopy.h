// KROFileCopy: puts an independent copy of a file under a final name, by the cheapest
// move the file systems allow (KROFileContentCopy: a clone, else copy_file_range(2), else
// a streamed copy). Never a hard link: the copy is a file of its own, so writing the
// source never changes the copy.
//
// The bytes go into a new file beside the final name that has no name yet (KROAtomicFile's
// anonymous file; where the file system offers none, a hidden temporary
// ".kro-copy-<owner tag>.partial", a KROTempName registered with KROTempRegistry while it
// exists; the first copy of a process into a folder sweeps it of the ones dead processes
// left, KROTempSweep), are synced and checked (size, and MD5 when one is expected), and
// only then does the file get the final name, replacing what stood there (the folder is
// not synced: the caller does that when the name must survive a crash). So the final name
// shows the old file or the whole new one, never a part; on failure the new file is gone
// and the final name is untouched. The source is only read. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KROFileContentCopy.h"
#include "KROMD5.h"
#include "KROTypes.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROFileCopy {
 public:
  using Move = KROFileContentCopy::Move;

  // What the copy must be. Without a size the source's size when the copy begins is
  // taken, and a source that changes size meanwhile fails the copy; an md5 of
  // KROMD5::DEFAULT_KROMD5 is not checked.
  struct Expected {
    std::optional<std::uint64_t> size;
    KROMD5 md5 = KROMD5::DEFAULT_KROMD5;
  };

  // Copies the regular file source (native path; a symbolic link is followed) to target
  // (native path; its folder must exist; an existing file is replaced). S_OK with the
  // move used and the size copied; otherwise STG_E_FILENOTFOUND for a missing source,
  // E_INVALIDARG for a source that is not a regular file, KRO_E_ZUB_SIZE_MISMATCH and
  // KRO_E_ZUB_CHECKSUM_MISMATCH when the copy is not what was expected, system errors as
  // codes (STG_E_MEDIUMFULL, STG_E_ACCESSDENIED, ...), with error saying why (naming the
  // files) and no temporary file left.
  static HRESULT Copy(const std::string& source, const std::string& target,
                      const Expected& expected, Move& used, std::uint64_t& size,
                      std::string& error);

  // "clone", "copy_file_range" or "streamed copy", for traces.
  static const char* NameOf(Move move) { return KROFileContentCopy::NameOf(move); }
};
