// Files and directories of the system framework.
//
// Paths may use "\" or "/" as separators: on this system both separate components, and
// every function below turns "\" into "/" before it reaches the file system. The module
// builds its paths with "\" so that the same text serves Windows and Linux hosts.
#pragma once

#include <cstdint>
#include <cstdio>

#include "KROILockBytes2.h"
#include "KROSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// The path as the local file system takes it ("\" replaced by "/").
KROSYSTEM_EXPORT std::string KRONativePath(const KROUnicodeString& path);

// Joins directory and name with one "\" (none added when the directory already ends in
// a separator or is empty). path is replaced by the result. S_OK always.
KROSYSTEM_EXPORT HRESULT KROMakePath(const KROUnicodeString& directory,
                                     const KROUnicodeString& name, KROUnicodeString& path);
// Splits at the last "\" or "/": directory without the separator, name after it. A path
// without separator has an empty directory; a path whose only separator is its first
// character keeps that separator as the directory (the root). directory and name are
// replaced. S_OK always.
KROSYSTEM_EXPORT HRESULT KROSplitPath(const KROUnicodeString& path, KROUnicodeString& directory,
                                      KROUnicodeString& name);

// Access test as access(2): mode 0 exists, 2 writable, 4 readable, 6 both (1, execute,
// may be added). S_OK when allowed, E_ACCESSDENIED when the file exists but the access
// is refused, STG_E_FILENOTFOUND when it does not exist, E_INVALIDARG for another mode
// or an empty path.
KROSYSTEM_EXPORT HRESULT KROFileAccess(const KROUnicodeString& path, int mode);

// Creates one directory (the parent must exist), with permissions 0777 less the umask.
// S_OK when created or already a directory; a failure code otherwise (E_FAIL when
// something that is not a directory has that name).
KROSYSTEM_EXPORT HRESULT KROCreateDirectory(const KROUnicodeString& path);

// Deletes a file. S_OK when deleted, STG_E_FILENOTFOUND when absent, a failure otherwise.
KROSYSTEM_EXPORT HRESULT KRODeleteFile(const KROUnicodeString& path);

struct KROStat64 {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  bool isDirectory = false;
};
// Fills stat for an existing path; STG_E_FILENOTFOUND when absent.
KROSYSTEM_EXPORT HRESULT KROFileStat64(const KROUnicodeString& path, KROStat64& stat);

// Thin wrappers over stdio that take framework paths. KROFOpen returns null (errno set)
// on failure or null arguments; the stream is not inherited by child processes.
// KROFWrite returns 0 and KROFClose EOF for a null stream.
KROSYSTEM_EXPORT std::FILE* KROFOpen(const KROUnicodeString& path, const char* mode);
KROSYSTEM_EXPORT std::size_t KROFWrite(const void* data, std::size_t size, std::size_t count,
                                       std::FILE* file);
KROSYSTEM_EXPORT int KROFClose(std::FILE* file);

// Creates a lock bytes over the file at path; nothing is opened until its Open.
// Open with read access needs an existing file; write and read-write access create
// a missing file (permissions 0666 less the umask); KRO_STGM_CREATE truncates (only
// with write or read-write access); other access values give E_INVALIDARG. Open's
// arguments 2 to 4 and Close's flag are not used. Reads on a write-only open and
// writes or SetSize on a read-only open give STG_E_ACCESSDENIED; every operation but
// Open, Refresh, LockRegion and UnlockRegion gives STG_E_INVALIDHANDLE while the file
// is not open, and Open gives STG_E_INVALIDFUNCTION while it is. Close may be followed
// by a new Open. System errors: STG_E_FILENOTFOUND, STG_E_ACCESSDENIED,
// STG_E_MEDIUMFULL, E_FAIL. LockRegion and UnlockRegion answer
// STG_E_UNIMPLEMENTEDFUNCTION. The reference count is atomic; the other operations
// may run concurrently with each other but not with Open or Close.
// flags is 0 or KRO_FILE_REPLACE_AT_CLOSE (E_INVALIDARG otherwise; so is a null out or
// an empty path). On success *out holds the object with one reference; on failure it is
// set to null.
//
// With KRO_FILE_REPLACE_AT_CLOSE, a write or read-write session that starts the file
// from scratch (the file is missing, or KRO_STGM_CREATE is given for a regular file that
// has one link and that this process may write) writes into a new hidden temporary beside
// the file (".kro-write-<owner tag>.partial", see KROTempName; the first one of a process
// in a folder sweeps the ones dead processes left there), which Close makes durable
// (what Flush has not synced: a KRODurabilityBatch open on the thread takes it over) and
// renames over the file; the temporary takes the replaced file's permissions (and owner,
// where allowed), else 0666 less the umask. Until then the file stays as it was, and a
// session released without Close, or whose Close fails (its code), leaves it so and
// removes the temporary. Every other session, and one for which no temporary can be made
// beside the file, opens the file in place as without the flag (reporting what that
// open reports).
constexpr int KRO_FILE_REPLACE_AT_CLOSE = 0x1;
KROSYSTEM_EXPORT HRESULT KROCreateFileILockBytes2(const KROUnicodeString& path,
                                                  KROILockBytes2** out, int flags);

struct KROFileInfo {
  bool exists = false;
  bool isDirectory = false;
  std::uint64_t size = 0;
};
// What is at path (symbolic links followed): S_OK with info.exists false when nothing
// is there (also when a parent is not a directory); a failure code, info untouched,
// only when the path cannot be examined (e.g. STG_E_ACCESSDENIED for a parent that may
// not be searched); E_INVALIDARG for an empty path.
KROSYSTEM_EXPORT HRESULT KROGetFileInfo(const KROUnicodeString& path, KROFileInfo& info);
