// KROSysZipFile: reading standard zip archives (over libzip).
//
// One archive open at a time per object, one entry open at a time. Reading an entry is
// sequential into the caller's buffer and never holds the entry whole in memory. Not
// thread-safe: one object per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "OBRSysPath.h"

class KROSysZipFile {
 public:
  // kind is reserved (the module passes 1).
  explicit KROSysZipFile(int kind = 1);
  ~KROSysZipFile();
  KROSysZipFile(const KROSysZipFile&) = delete;
  KROSysZipFile& operator=(const KROSysZipFile&) = delete;

  // Opens the archive for reading (mode 3 = read; flags reserved, 0). STG_E_FILENOTFOUND
  // when absent, E_FAIL when it is not a readable zip archive, STG_E_INVALIDFUNCTION when
  // one is open already.
  HRESULT OpenZip(const KROUnicodeString& path, int mode, int flags);
  HRESULT OpenZip(const OBRSysPath& path, int mode, int flags);
  // The entries' names and content sizes (bytes that reading yields), in archive order.
  // E_FAIL when the archive cannot be listed (e.g. a corrupt central directory).
  HRESULT BrowseZip(std::vector<KROUnicodeString>& names, std::vector<std::uint64_t>& sizes);
  // Opens one entry by name (flags reserved, 0). E_FAIL when there is no such entry.
  HRESULT OpenFileInZip(const KROUnicodeString& name, int flags1, int flags2);
  // Reads up to size bytes of the open entry; *read is 0 at its end. E_FAIL on a read or
  // checksum error (a damaged entry is never passed off as complete).
  HRESULT ReadBufferInZip(void* buffer, std::uint32_t size, std::uint32_t* read);
  HRESULT CloseFileInZip();
  // Closes the archive (flag reserved, 0).
  HRESULT Close(int flag);

 private:
  struct State;
  std::unique_ptr<State> _state;
};
