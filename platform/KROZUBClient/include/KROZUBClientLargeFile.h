// KROZUBClientLargeFile: large files moved between the large-file area and a store
// through the shared staging roots.
#pragma once

#include "KROHashDico.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBLFFileInfo.h"

// The fixed marker text both large-file calls take.
extern const char* const KRO_ZUB_LF_MARKER;

class KROZUBClientLargeFile {
 public:
  // For each file: takes targetDirectory\fileName, stages it under the client staging
  // root, and has the store of actionURL take it in from the server staging root under
  // its logical file name (cheapest correct move: hard link, copy_file_range, or a
  // streamed copy; size verified; never a partial file under a final name). Appends the
  // receipt. S_OK when every file was stored.
  static HRESULT CheckinLargeFile(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                                  const KROUnicodeString& connection1, KROHashDico& options,
                                  const KROUnicodeString& targetDirectory,
                                  const KROListPtrKROZUBLFFileInfo& files,
                                  const KROZUBLFStagingInfo& staging,
                                  const KROUnicodeString& connection2, const char* marker,
                                  unsigned char& flag, KROUnicodeString& receipt);
};
