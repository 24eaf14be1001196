// KROFileSystem: the steps of writing files crash-safely: private temporaries beside
// their final name, renames, and making data and directory entries durable. Failures are
// KROResultFromErrno's codes. Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KROFileDescriptor.h"
#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KROFileSystem {
 public:
  // The name and mode of a temporary: "<prefix><owner tag><suffix>" (KROTempName), made
  // with mode (before the umask).
  struct Temporary {
    std::string_view prefix = ".tmp-";
    std::string_view suffix;
    unsigned int mode = 0600;
  };

  // Creates a new, empty file "<directory>/.tmp-<owner tag>" (KROTempName; O_EXCL, so
  // never an existing file, and hidden from stream names, which never begin with "."),
  // readable and writable by its owner only, and opens it for reading and writing. path
  // receives it, registered as a temporary of this process (KROTempRegistry). The first
  // call of a process for a directory, prefix and suffix sweeps the temporaries dead
  // processes left there (KROTempSweep). STG_E_FILENOTFOUND when directory is missing.
  static HRESULT CreateTemporary(const std::string& directory, KROFileDescriptor& file,
                                 std::string& path);
  // The same with the name and mode of form.
  static HRESULT CreateTemporary(const std::string& directory, const Temporary& form,
                                 KROFileDescriptor& file, std::string& path);
  // Creates a new, empty file in directory that has no name (O_TMPFILE), of form's mode,
  // open for reading and writing: until LinkAnonymous or LinkTemporary names it, nothing
  // of it is visible, and when its last descriptor closes (a crash included) it is gone.
  // Making one takes no lock on the folder's entries. The first call of a process for a
  // directory, prefix and suffix sweeps the named temporaries of form dead processes left
  // there, as CreateTemporary does. S_FALSE, with file not open, where the system offers
  // no such file (a file system without them, or no /proc to name one by): the caller
  // makes a named temporary instead. STG_E_FILENOTFOUND when directory is missing.
  static HRESULT CreateAnonymous(const std::string& directory, const Temporary& form,
                                 KROFileDescriptor& file);
  // Gives the anonymous file open at file the name path (on its file system), never
  // replacing: S_OK, STG_E_FILEALREADYEXISTS when path is taken, or the system's code.
  // file stays open.
  static HRESULT LinkAnonymous(const KROFileDescriptor& file, const std::string& path);
  // Gives the anonymous file open at file a new temporary name of form in directory
  // (KROTempName, registered as CreateTemporary's are): path receives it, for
  // RenameTemporary or RemoveTemporary. The system's code on failure (path empty).
  static HRESULT LinkTemporary(const KROFileDescriptor& file, const std::string& directory,
                               const Temporary& form, std::string& path);
  // The end of a temporary of CreateTemporary or LinkTemporary: given the name path (PlaceFile:
  // S_OK, STG_E_FILEALREADYEXISTS without replace, or the system's code), or deleted; either way no
  // longer registered.
  static HRESULT RenameTemporary(const std::string& temporary, const std::string& path,
                                 bool replace = true);
  static void RemoveTemporary(const std::string& temporary);
  // Gives the file at from the name to in one step (both on one file system), so that a
  // reader sees the old file or the new one, never part of one. With replace, a rename
  // over what stands at to. Without, nothing is ever replaced, also not a file that
  // appeared a moment ago: renameat2 with RENAME_NOREPLACE, or where the file system
  // refuses that flag a hard link under to (which refuses an existing name) and from
  // removed. S_OK; STG_E_FILEALREADYEXISTS without replace when to is taken; otherwise
  // the system's code with failure (when given) "rename: <system text>" or
  // "link: <system text>". On failure nothing moved.
  static HRESULT PlaceFile(const std::string& from, const std::string& to, bool replace,
                           std::string* failure = nullptr);
  // Makes the directory's entries (renames into it) durable.
  static HRESULT SyncDirectory(const std::string& directory);
  static HRESULT SyncDirectory(int directoryFd);
  // Makes everything written to the file system holding fd durable at once (syncfs),
  // reporting a write-back failure of any file since fd was opened.
  static HRESULT SyncFileSystem(int fd);
  // Asks the system to start writing [offset, offset + length) of fd to the device
  // without waiting, so that the sync that follows has less left to wait for. Advisory:
  // a write-back failure shows at that sync.
  static void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length);
  // Creates the directory and its missing parents.
  static HRESULT CreateDirectories(const std::string& directory);
};
