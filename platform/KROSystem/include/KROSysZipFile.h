// KROSysZipFile: reading standard zip archives (over libzip).
//
// One archive open at a time per object, one entry open at a time. Reading an entry is
// sequential into the caller's buffer and never holds the entry whole in memory. Not
// thread-safe: one object per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KROSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "OBRSysPath.h"

class KROSYSTEM_EXPORT KROSysZipFile {
 public:
  // kind is reserved (the module passes 1).
  explicit KROSysZipFile(int kind = 1);
  ~KROSysZipFile();
  KROSysZipFile(const KROSysZipFile&) = delete;
  KROSysZipFile& operator=(const KROSysZipFile&) = delete;

  // Opens the archive for reading (mode 3 = read; flags reserved, 0). STG_E_FILENOTFOUND
  // when absent, E_FAIL when it is not a readable zip archive (or its directory is
  // inconsistent), STG_E_INVALIDFUNCTION when one is open already, E_INVALIDARG for an
  // empty path or another mode or flags.
  HRESULT OpenZip(const KROUnicodeString& path, int mode, int flags);
  HRESULT OpenZip(const OBRSysPath& path, int mode, int flags);
  // The entries' names (UTF-8, exactly as stored: they are lookup keys for OpenFileInZip,
  // never checked as paths) and content sizes (bytes that reading yields), in archive
  // order; both vectors are replaced and belong to the caller. E_FAIL when the archive
  // cannot be listed (vectors untouched); STG_E_INVALIDHANDLE when no archive is open.
  HRESULT BrowseZip(std::vector<KROUnicodeString>& names, std::vector<std::uint64_t>& sizes);
  // Opens one entry by name (flags reserved, 0). E_FAIL when there is no such entry or it
  // cannot be read (e.g. encrypted); STG_E_INVALIDFUNCTION while another entry is open;
  // STG_E_INVALIDHANDLE when no archive is open.
  HRESULT OpenFileInZip(const KROUnicodeString& name, int flags1, int flags2);
  // The comment of the entry named name, byte for byte (empty when it has none) into
  // comment (replaced). E_FAIL when there is no such entry; STG_E_INVALIDHANDLE when no
  // archive is open.
  HRESULT EntryComment(const KROUnicodeString& name, std::string& comment);
  // Reads up to size bytes of the open entry; *read is 0 at its end. E_FAIL (*read 0) on
  // a read or checksum error, and when the data ends before or runs past the declared
  // size: the read that delivers the last declared byte also checks the entry's CRC, so
  // a damaged entry is never passed off as complete, and no read returns 0 bytes before
  // the end. STG_E_INVALIDHANDLE when no entry is open; E_INVALIDARG for null read.
  HRESULT ReadBufferInZip(void* buffer, std::uint32_t size, std::uint32_t* read);
  // Closes the open entry (also before its end). E_FAIL when a read of it failed;
  // STG_E_INVALIDHANDLE when none is open.
  HRESULT CloseFileInZip();
  // Closes the archive (flag reserved, 0), and the open entry if any; S_FALSE when no
  // archive is open. The destructor closes too.
  HRESULT Close(int flag);

 private:
  struct State;
  std::unique_ptr<State> _state;
};
