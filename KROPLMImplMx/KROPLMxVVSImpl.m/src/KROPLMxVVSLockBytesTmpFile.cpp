/*
 * Gives one lock bytes an exclusive hold on its temporary file by keeping a flock on an open
 * descriptor, so holding the file and keeping _file open are the same thing. Create and Take
 * follow one order: drop the old hold, lock whatever already stands under the target name, then
 * replace that name. A lock held through another descriptor stops them before the name changes.
 * Folder is static and uses none of this state; it checks the directory and its parent.
 */
#include "KROPLMxVVSLockBytesTmpFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "KROErrnoResult.h"
#include "KROFile.h"
#include "KROPLMxVVSOutput.h"

namespace {

void WriteLine(const KROUnicodeString& text) { KROPLMxVVSWriteLine(text.view()); }

HRESULT Refuse(const KROUnicodeString& folder, const char* why) {
  WriteLine("KROPLMxVVSLockBytes refuses the temporary folder " + folder + ": " + why);
  return STG_E_ACCESSDENIED;
}

HRESULT InUse(const KROUnicodeString& path) {
  WriteLine("KROPLMxVVSLockBytes " + path + " is in use by another lock bytes of the same URL");
  return STG_E_LOCKVIOLATION;
}

}  // namespace

// _path keeps its old value, which does no harm because Create checks that _file is open before
// comparing paths.
void KROPLMxVVSLockBytesTmpFile::Unlock() { _file = KROFileDescriptor(); }

HRESULT KROPLMxVVSLockBytesTmpFile::Folder(const KROUnicodeString& temp, KROUnicodeString& dir) {
  dir = temp + "\\zubilb2";
  // Whoever may write to the parent may replace zubilb2 itself; the sticky bit stops that.
  struct stat parent {};
  if (::stat(KRONativePath(temp).c_str(), &parent) == 0 &&
      (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0)
    return Refuse(temp, "other users may write to it and it has no sticky bit");

  const std::string native = KRONativePath(dir);
  // An existing folder counts as success, and mkdir's mode does not apply to it, so the owner and
  // mode checks below decide.
  if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
    KROPLMxVVSWriteLine("KROPLMxVVSLockBytes failed to create KROTemp/zubilb2 directory ");
    return E_FAIL;
  }
  if (FAILED(KROFileAccess(dir, 2))) {
    WriteLine("KROPLMxVVSLockBytes can't write to " + dir);
    return E_FAIL;
  }
  // Owner and mode are read and changed through this one descriptor, so they concern the same
  // directory even if the name is replaced meanwhile. For example, mode 0755 & 077 leaves 055,
  // which leads to the fchmod.
  const KROFileDescriptor folder(
      ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat own {};
  const bool ours =
      folder.IsOpen() && ::fstat(folder.Get(), &own) == 0 && own.st_uid == ::geteuid();
  // Older releases made the folder with the umask's mode; the user's own is tightened.
  const bool privateMode = ours && ((own.st_mode & 077) == 0 || ::fchmod(folder.Get(), 0700) == 0);
  if (!ours) return Refuse(dir, "it is not a folder of this user's own");
  if (!privateMode) return Refuse(dir, "its mode cannot be made 0700");
  return S_OK;
}

HRESULT KROPLMxVVSLockBytesTmpFile::Create(const KROUnicodeString& path) {
  const std::string native = KRONativePath(path);
  // Emptying in place keeps the descriptor and its lock, so no other holder can step in between.
  if (_file.IsOpen() && _path == path) {
    return ::ftruncate(_file.Get(), 0) == 0 ? S_OK : KROResultFromErrno(errno);
  }
  Unlock();
  {
    // What stands under the name goes, unless a live holder has it locked.
    KROFileDescriptor old;
    const HRESULT hr = LockWhatIsThere(native, path, old);
    if (FAILED(hr)) return hr;
    // old stays open until the block ends, so the lock on the former file covers its removal.
    if (::unlink(native.c_str()) != 0 && errno != ENOENT) return KROResultFromErrno(errno);
  }
  // If someone else creates the name after the unlink, O_EXCL makes this open fail with EEXIST,
  // which is reported as in use.
  KROFileDescriptor file(
      ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.IsOpen()) return errno == EEXIST ? InUse(path) : KROResultFromErrno(errno);
  return Hold(std::move(file), path);
}

HRESULT KROPLMxVVSLockBytesTmpFile::Take(const KROUnicodeString& from,
                                         const KROUnicodeString& path) {
  Unlock();
  KROFileDescriptor file(::open(KRONativePath(from).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!file.IsOpen()) return KROResultFromErrno(errno);
  // Locked before it gets the name, so nobody can take it between the two.
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return InUse(from);
  const std::string native = KRONativePath(path);
  // Declared at function level so that the lock on the replaced file lasts past the rename.
  KROFileDescriptor old;
  HRESULT hr = LockWhatIsThere(native, path, old);
  if (FAILED(hr)) return hr;
  // rename replaces a link itself, never what it points to.
  if (::rename(KRONativePath(from).c_str(), native.c_str()) != 0) return KROResultFromErrno(errno);
  // The lock belongs to the open file and not to its name, so it survives the rename.
  _file = std::move(file);
  _path = path;
  return S_OK;
}

HRESULT KROPLMxVVSLockBytesTmpFile::LockWhatIsThere(const std::string& native,
                                                    const KROUnicodeString& path,
                                                    KROFileDescriptor& old) {
  // O_NONBLOCK keeps the open from waiting when a FIFO without a writer stands under the name.
  old = KROFileDescriptor(::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old.IsOpen()) {
    // Nothing there, or a link (ELOOP): a link is replaced, never followed.
    return errno == ENOENT || errno == ELOOP ? S_OK : KROResultFromErrno(errno);
  }
  if (::flock(old.Get(), LOCK_EX | LOCK_NB) == 0) return S_OK;
  // Saved first, because closing the descriptor may change errno.
  const int error = errno;
  old = KROFileDescriptor();
  return error == EWOULDBLOCK ? InUse(path) : KROResultFromErrno(error);
}

HRESULT KROPLMxVVSLockBytesTmpFile::Hold(KROFileDescriptor file, const KROUnicodeString& path) {
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return InUse(path);
  _file = std::move(file);
  _path = path;
  return S_OK;
}
