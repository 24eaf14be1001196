// KROFileSystem: the steps of writing files crash-safely: private temporaries beside
// their final name, renames, and making data and directory entries durable. Failures are
// KROResultFromErrno's codes. Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "KROFileDescriptor.h"
#include "KROTypes.h"

class KROFileSystem {
 public:
  // Creates a new, empty file "<directory>/.tmp-<owner tag>" (KROTempName; O_EXCL, so
  // never an existing file, and hidden from stream names, which never begin with "."),
  // readable and writable by its owner only. path receives it, registered as a temporary
  // of this process (KROTempRegistry). The first call of a process for a directory sweeps
  // the temporaries dead processes left there (KROTempSweep).
  static HRESULT CreateTemporary(const std::string& directory, KROFileDescriptor& file,
                                 std::string& path);
  // The end of a temporary of CreateTemporary: renamed to path (S_OK, or the system's
  // code), or deleted; either way no longer registered.
  static HRESULT RenameTemporary(const std::string& temporary, const std::string& path);
  static void RemoveTemporary(const std::string& temporary);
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
