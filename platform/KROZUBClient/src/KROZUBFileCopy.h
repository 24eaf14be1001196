// KROZUBFileCopy: puts an independent copy of a file under a final name: the bytes go
// into a new temporary file beside the final name (copy_file_range, which clones on
// file systems that can, else a streamed copy through one buffer), are synced, the size
// is checked, and only then is the temporary file renamed over the final name. So the
// final name shows the old file or the whole new one, never a part, and the copy never
// shares its data with the source (unlike a hard link). Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "KROTypes.h"

class KROZUBFileCopy {
 public:
  // Copies source (native path) to target, whose folder must exist; the copy must
  // have size bytes. S_OK; otherwise a failure (KRO_E_ZUB_SIZE_MISMATCH for another
  // size, system errors as codes) with error saying why and no temporary file left.
  static HRESULT Copy(const std::string& source, const std::string& target, std::uint64_t size,
                      std::string& error);
};
