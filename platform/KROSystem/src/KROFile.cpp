/*
 * Path and file helpers over POSIX calls and C streams. Paths may use either separator; each
 * function that reaches the file system first turns them into "/" with KRONativePath, while
 * joining and splitting work on the text alone. Failures come back as HRESULTs, except in the
 * stream functions, which keep the C conventions of null, a short count or EOF.
 */
#include "KROFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROFileILockBytes2.h"

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string KRONativePath(const KROUnicodeString& path) {
  std::string native = path.str();
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

HRESULT KROMakePath(const KROUnicodeString& directory, const KROUnicodeString& name,
                    KROUnicodeString& path) {
  KROUnicodeString joined = directory;
  // A separator goes in only where one is missing: "a" and "b" give "a\b", "a/" and "b" give
  // "a/b", and an empty directory gives just the name.
  if (!joined.IsEmpty() && !IsSeparator(joined.CharAt(joined.GetLengthInChar() - 1))) {
    joined += '\\';
  }
  joined += name;
  // Assigned last, so path may be the same object as directory or name.
  path = std::move(joined);
  return S_OK;
}

HRESULT KROSplitPath(const KROUnicodeString& path, KROUnicodeString& directory,
                     KROUnicodeString& name) {
  const std::string& text = path.str();
  const std::size_t at = text.find_last_of("\\/");
  if (at == std::string::npos) {
    directory.Clear();
    name = path;
    return S_OK;
  }
  // A separator at position 0 is kept as the root: "/x" splits into "/" and "x", while "a/b" gives
  // "a" and "b". Both parts are cut from text before directory is assigned, since directory may be
  // the same object as path.
  KROUnicodeString dir(text.substr(0, at == 0 ? 1 : at));
  name = KROUnicodeString(text.substr(at + 1));
  directory = std::move(dir);
  return S_OK;
}

HRESULT KROFileAccess(const KROUnicodeString& path, int mode) {
  // Mode 0 (F_OK) passes this check and asks only whether the path exists.
  if (path.IsEmpty() || (mode & ~(R_OK | W_OK | X_OK)) != 0) return E_INVALIDARG;
  if (::access(KRONativePath(path).c_str(), mode) == 0) return S_OK;
  switch (errno) {
    case ENOENT:
    case ENOTDIR: return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // Refusals give E_ACCESSDENIED here, not the STG_E_ACCESSDENIED that KROResultFromErrno
    // returns for the first three.
    case ETXTBSY: return E_ACCESSDENIED;
    default: return KROResultFromErrno(errno);
  }
}

HRESULT KROCreateDirectory(const KROUnicodeString& path) {
  if (path.IsEmpty()) return E_INVALIDARG;
  const std::string native = KRONativePath(path);
  if (::mkdir(native.c_str(), 0777) == 0) return S_OK;
  const int error = errno;
  // An existing directory counts as success, so repeated calls are harmless; anything else of that
  // name gives E_FAIL. Parents are not created: a missing one ends as STG_E_FILENOTFOUND.
  if (error == EEXIST) {
    struct stat st {};
    return (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? S_OK : E_FAIL;
  }
  return KROResultFromErrno(error);
}

HRESULT KRODeleteFile(const KROUnicodeString& path) {
  if (path.IsEmpty()) return E_INVALIDARG;
  if (::unlink(KRONativePath(path).c_str()) == 0) return S_OK;
  // A path running through a plain file counts as not found; KROResultFromErrno alone would make
  // it E_FAIL.
  return errno == ENOTDIR ? STG_E_FILENOTFOUND : KROResultFromErrno(errno);
}

HRESULT KROFileStat64(const KROUnicodeString& path, KROStat64& stat) {
  if (path.IsEmpty()) return E_INVALIDARG;
  struct stat st {};
  if (::stat(KRONativePath(path).c_str(), &st) != 0) {
    return errno == ENOTDIR ? STG_E_FILENOTFOUND : KROResultFromErrno(errno);
  }
  stat.size = static_cast<std::uint64_t>(st.st_size);
  stat.mtime = static_cast<std::int64_t>(st.st_mtime);
  stat.isDirectory = S_ISDIR(st.st_mode);
  return S_OK;
}

std::FILE* KROFOpen(const KROUnicodeString& path, const char* mode) {
  if (mode == nullptr || *mode == '\0' || path.IsEmpty()) {
    // Sets errno as a failing fopen does, so callers find the reason in one place.
    errno = EINVAL;
    return nullptr;
  }
  try {
    // "e": close on exec, so that a child process does not inherit the stream.
    const std::string native = KRONativePath(path);
    const std::string nativeMode = std::string(mode) + "e";
    return std::fopen(native.c_str(), nativeMode.c_str());
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

std::size_t KROFWrite(const void* data, std::size_t size, std::size_t count, std::FILE* file) {
  if (file == nullptr || (data == nullptr && size != 0 && count != 0)) return 0;
  return std::fwrite(data, size, count, file);
}

int KROFClose(std::FILE* file) {
  if (file == nullptr) return EOF;
  return std::fclose(file);
}

HRESULT KROCreateFileILockBytes2(const KROUnicodeString& path, KROILockBytes2** out, int flags) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // The replace flag is the only one accepted; any other bit is refused, with *out already null.
  if ((flags & ~KRO_FILE_REPLACE_AT_CLOSE) != 0 || path.IsEmpty()) return E_INVALIDARG;
  try {
    *out = new KROFileILockBytes2(KRONativePath(path), (flags & KRO_FILE_REPLACE_AT_CLOSE) != 0);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}

HRESULT KROGetFileInfo(const KROUnicodeString& path, KROFileInfo& info) {
  if (path.IsEmpty()) return E_INVALIDARG;
  struct stat st {};
  if (::stat(KRONativePath(path).c_str(), &st) != 0) {
    // A missing path, or one running through a file, holds nothing: that is an answer,
    // not a failure.
    if (errno == ENOENT || errno == ENOTDIR) {
      // Resets every field, so nothing from an earlier call stays in a reused info.
      info = KROFileInfo{};
      return S_OK;
    }
    return KROResultFromErrno(errno);
  }
  info.exists = true;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  return S_OK;
}
