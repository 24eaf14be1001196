// VvsIndexOwnerLock: the lock file that says a put is alive. A put makes
// <index folder>/vault-index.owners/<32 hex digits>.lock (0600) and holds flock(LOCK_EX)
// on it for its lifetime; its pending rows (VvsIndexPending) name the file. Whoever can
// take the lock without waiting knows that put is gone, even after a kill -9: the kernel
// lets a dead process's lock go.
//
// The file appears already locked (made under a dot name, locked, then renamed), so a
// lock file is never seen unlocked while its put lives. Every name read back from the
// index is checked to be one Create makes before it is used as a file name. Failures are
// KROResultFromErrno's codes with a text naming the file. Not thread-safe: one object
// per thread; objects of other processes may use the same folder at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "KROFileDescriptor.h"

class VvsIndexOwnerLock {
 public:
  static constexpr const char* kFolderName = "vault-index.owners";

  VvsIndexOwnerLock() = default;
  VvsIndexOwnerLock(VvsIndexOwnerLock&&) noexcept = default;
  VvsIndexOwnerLock& operator=(VvsIndexOwnerLock&&) noexcept = default;
  // Lets the lock go and leaves the file: rows that name it may still be in the index.
  ~VvsIndexOwnerLock() = default;

  // Makes a new lock file beside indexFile (its folder made 0700 when missing) and holds
  // its lock until Remove or the object's end.
  HRESULT Create(const std::filesystem::path& indexFile, std::string& problem);
  // Takes the lock of the file called name beside indexFile if no one holds it: S_OK
  // when taken, or when the file (or its folder) is gone, so no one can hold it; S_FALSE
  // when a live put holds it; E_INVALIDARG for a name Create does not make.
  HRESULT TakeIfFree(const std::filesystem::path& indexFile, const std::string& name,
                     std::string& problem);
  // Removes the file while the lock is held, then lets the lock go. A file already gone
  // is no failure.
  HRESULT Remove(std::string& problem);

  // The file's name (what pending rows hold); "" before Create or TakeIfFree.
  const std::string& Name() const { return _name; }

  // Whether name is one Create makes: 32 upper-case hex digits and ".lock".
  static bool IsName(const std::string& name);
  // The names of the lock files beside indexFile (none when the folder is missing).
  static HRESULT List(const std::filesystem::path& indexFile, std::vector<std::string>& names,
                      std::string& problem);

 private:
  static std::filesystem::path Folder(const std::filesystem::path& indexFile);
  HRESULT OpenFolder(const std::filesystem::path& indexFile, bool make, std::string& problem);
  HRESULT Failure(int error, const std::string& what, const std::string& file,
                  std::string& problem) const;

  std::filesystem::path _folderPath;
  KROFileDescriptor _folder;  // the folder, for the *at calls: no path is followed twice
  KROFileDescriptor _file;    // the locked file, when held
  std::string _name;
};
