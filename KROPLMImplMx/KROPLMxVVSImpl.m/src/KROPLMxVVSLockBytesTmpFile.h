// KROPLMxVVSLockBytesTmpFile: the temporary file of one lock bytes, made where nobody
// else can steer it, and held while it is in use.
//
// Folder(temp, dir): dir = temp + "\zubilb2", the user's own folder. temp is refused
// when users other than its owner may write to it and it has no sticky bit (they could
// replace zubilb2); zubilb2 is created with mode 0700, refused when it is not a
// directory of this user (a link, another owner's), and a looser mode of the user's own
// is tightened to 0700. Each refusal writes one line naming the folder.
//
// Create(path): path becomes a new empty file of mode 0600, made with
// O_CREAT|O_EXCL|O_NOFOLLOW after whatever stood under that name was removed, and
// locked (flock) by this object until Unlock or destruction. A file another holder has
// locked (a second lock bytes of the same URL, in this process or another) is left
// alone: STG_E_LOCKVIOLATION, with a line naming it. A file whose holder is gone (its
// object released, its process ended) is replaced. When this object holds path already,
// the file is emptied in place.
//
// Take(from, path): the file at from (this object's own, e.g. a downloaded copy) gets
// the name path, by rename, locked by this object; refused the same way when another
// holder has path; a link under path is replaced, never followed.
//
// Failures: STG_E_ACCESSDENIED for a refused folder; the system's error otherwise
// (KROResultFromErrno). Not thread-safe; one per lock bytes.
#pragma once

#include <string>

#include "KROFileDescriptor.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMxVVSLockBytesTmpFile {
 public:
  // dir is replaced (also on failure). E_FAIL when zubilb2 cannot be created or written
  // to (the lines of those cases), STG_E_ACCESSDENIED when a folder is refused.
  static HRESULT Folder(const KROUnicodeString& temp, KROUnicodeString& dir);

  HRESULT Create(const KROUnicodeString& path);
  HRESULT Take(const KROUnicodeString& from, const KROUnicodeString& path);
  // Lets another holder take the file; the file stays.
  void Unlock();
  bool Locked() const { return _file.IsOpen(); }

 private:
  // Opens and locks what stands at native, without following a link: S_OK with old the
  // locked descriptor, or not open when nothing (or a link) is there;
  // STG_E_LOCKVIOLATION when another holder has it.
  static HRESULT LockWhatIsThere(const std::string& native, const KROUnicodeString& path,
                                 KROFileDescriptor& old);
  // Locks file and keeps it for path; file is closed on failure.
  HRESULT Hold(KROFileDescriptor file, const KROUnicodeString& path);

  KROFileDescriptor _file;  // closing it drops the lock
  KROUnicodeString _path;
};
