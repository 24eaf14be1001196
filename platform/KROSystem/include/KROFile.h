// Files and directories of the system framework.
//
// Paths may use "\" or "/" as separators: on this system both separate components, and
// every function below turns "\" into "/" before it reaches the file system. The module
// builds its paths with "\" so that the same text serves Windows and Linux hosts.
#pragma once

#include <cstdint>
#include <cstdio>

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// The path as the local file system takes it ("\" replaced by "/").
std::string KRONativePath(const KROUnicodeString& path);

// Joins directory and name with one "\" (none added when the directory already ends in
// a separator or is empty). S_OK always.
HRESULT KROMakePath(const KROUnicodeString& directory, const KROUnicodeString& name,
                    KROUnicodeString& path);
// Splits at the last "\" or "/": directory without the separator, name after it. A path
// without separator has an empty directory. S_OK always.
HRESULT KROSplitPath(const KROUnicodeString& path, KROUnicodeString& directory,
                     KROUnicodeString& name);

// Access test as access(2): mode 0 exists, 2 writable, 4 readable, 6 both.
// S_OK when allowed, E_ACCESSDENIED when the file exists but the access is refused,
// STG_E_FILENOTFOUND when it does not exist.
HRESULT KROFileAccess(const KROUnicodeString& path, int mode);

// Creates one directory (the parent must exist). S_OK when created or already a
// directory; a failure code otherwise.
HRESULT KROCreateDirectory(const KROUnicodeString& path);

// Deletes a file. S_OK when deleted, STG_E_FILENOTFOUND when absent, a failure otherwise.
HRESULT KRODeleteFile(const KROUnicodeString& path);

struct KROStat64 {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  bool isDirectory = false;
};
// Fills stat for an existing path; STG_E_FILENOTFOUND when absent.
HRESULT KROFileStat64(const KROUnicodeString& path, KROStat64& stat);

// Thin wrappers over stdio that take framework paths.
std::FILE* KROFOpen(const KROUnicodeString& path, const char* mode);
std::size_t KROFWrite(const void* data, std::size_t size, std::size_t count, std::FILE* file);
int KROFClose(std::FILE* file);

// Creates a lock bytes over the file at path; nothing is opened until its Open.
// Open with read access needs an existing file; write and read-write access create
// a missing file; KRO_STGM_CREATE truncates. flags is reserved and must be 0.
// On success *out holds the object with one reference.
HRESULT KROCreateFileILockBytes2(const KROUnicodeString& path, KROILockBytes2** out,
                                 int flags);
