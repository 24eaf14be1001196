/*
 * Marks a running put by a locked file in a folder beside the index, so that other processes can
 * tell whether the owner of pending rows is still alive. Create makes and locks such a file, List
 * names those present, TakeIfFree tries to lock one, and Remove deletes the file held. The flock
 * lasts while _file is open, and the kernel drops it when the process ends, however it ends.
 */
#include "VvsIndexOwnerLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KROErrnoResult.h"
#include "KROHex.h"
#include "KROUuid.h"

namespace {

constexpr const char* kSuffix = ".lock";
constexpr std::size_t kHexDigits = 32;

}  // namespace

std::filesystem::path VvsIndexOwnerLock::Folder(const std::filesystem::path& indexFile) {
  return indexFile.parent_path() / kFolderName;
}

// Accepts 32 upper-case hex digits followed by ".lock", 37 characters in all. No slash or leading
// dot can pass, so a name taken from the index cannot lead out of the folder when it is opened.
bool VvsIndexOwnerLock::IsName(const std::string& name) {
  if (name.size() != kHexDigits + std::strlen(kSuffix) ||
      name.compare(kHexDigits, std::string::npos, kSuffix) != 0)
    return false;
  for (std::size_t i = 0; i < kHexDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

HRESULT VvsIndexOwnerLock::Failure(int error, const std::string& what, const std::string& file,
                                   std::string& problem) const {
  problem = (file.empty() ? _folderPath : _folderPath / file).string() + ": " + what + ": " +
            std::strerror(error);
  return KROResultFromErrno(error);
}

HRESULT VvsIndexOwnerLock::OpenFolder(const std::filesystem::path& indexFile, bool make,
                                      std::string& problem) {
  _folderPath = Folder(indexFile);
  if (make && ::mkdir(_folderPath.c_str(), 0700) != 0 && errno != EEXIST)
    return Failure(errno, "cannot create the folder of the index's lock files", {}, problem);
  // The later calls work relative to this descriptor, so they stay in the same folder even if its
  // path is renamed. O_NOFOLLOW refuses a symbolic link in the folder's place.
  _folder = KROFileDescriptor(
      ::open(_folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!_folder.IsOpen()) {
    if (!make && errno == ENOENT) return S_FALSE;
    return Failure(errno, "cannot open the folder of the index's lock files", {}, problem);
  }
  return S_OK;
}

HRESULT VvsIndexOwnerLock::Create(const std::filesystem::path& indexFile, std::string& problem) {
  HRESULT hr = OpenFolder(indexFile, true, problem);
  if (FAILED(hr)) return hr;
  // The 16 bytes of a UUID give the 32 digits IsName expects.
  const KROUuid uuid = KROUuid::Generate();
  const std::string hex =
      KROHex::Encode(uuid.Bytes().data(), uuid.Bytes().size(), KROHexCase::Upper);
  const std::string name = hex + kSuffix;
  // The leading dot and ".new" make IsName refuse a draft, so List passes over one left by a
  // crash.
  const std::string draft = "." + hex + ".new";
  // Locked before it takes its name: no one ever sees this put's file unlocked.
  KROFileDescriptor file(::openat(_folder.Get(), draft.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.IsOpen()) return Failure(errno, "cannot create a lock file", draft, problem);
  int error = 0;
  // The lock belongs to the open file and not to its name, so it survives the rename.
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(_folder.Get(), draft.c_str(), _folder.Get(), name.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlinkat(_folder.Get(), draft.c_str(), 0);
    return Failure(error, "cannot lock a new lock file", draft, problem);
  }
  _file = std::move(file);
  _name = name;
  return S_OK;
}

HRESULT VvsIndexOwnerLock::TakeIfFree(const std::filesystem::path& indexFile,
                                      const std::string& name, std::string& problem) {
  _name.clear();
  _file = KROFileDescriptor();
  if (!IsName(name)) {
    problem = Folder(indexFile).string() + ": \"" + name +
              "\" is not the name of a lock file vvs makes; the index was changed by hand";
    return E_INVALIDARG;
  }
  HRESULT hr = OpenFolder(indexFile, false, problem);
  // Without the folder no owner can hold a lock, so the name counts as free; _name stays empty and
  // Remove has nothing to do.
  if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
  _name = name;
  KROFileDescriptor file(
      ::openat(_folder.Get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  // A missing file is free as well. _name stays set, and Remove accepts that the file is gone.
  if (!file.IsOpen()) return errno == ENOENT ? S_OK : Failure(errno, "cannot open", name, problem);
  while (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      // The owner is still running: with _name cleared, a later Remove cannot delete its file.
      _name.clear();
      return S_FALSE;
    }
    if (errno != EINTR) return Failure(errno, "cannot lock", name, problem);
  }
  _file = std::move(file);
  return S_OK;
}

HRESULT VvsIndexOwnerLock::Remove(std::string& problem) {
  if (_name.empty() || !_folder.IsOpen()) return S_OK;
  HRESULT hr = S_OK;
  // Unlinked before the descriptor is closed, so the name is gone by the time the lock is
  // released.
  if (::unlinkat(_folder.Get(), _name.c_str(), 0) != 0 && errno != ENOENT)
    hr = Failure(errno, "cannot remove", _name, problem);
  _file = KROFileDescriptor();
  _name.clear();
  return hr;
}

HRESULT VvsIndexOwnerLock::List(const std::filesystem::path& indexFile,
                                std::vector<std::string>& names, std::string& problem) {
  names.clear();
  VvsIndexOwnerLock folder;
  HRESULT hr = folder.OpenFolder(indexFile, false, problem);
  if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
  // fdopendir takes over the descriptor it is given, so it gets a duplicate and _folder keeps its
  // own.
  KROFileDescriptor copy;
  hr = folder._folder.Duplicate(copy);
  if (FAILED(hr)) {
    problem = folder._folderPath.string() + ": cannot read the folder";
    return hr;
  }
  DIR* listing = ::fdopendir(copy.Get());
  if (listing == nullptr) return folder.Failure(errno, "cannot read the folder", {}, problem);
  copy.Release();  // closedir closes it
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  // Kept before closedir can change it.
  const int error = errno;
  ::closedir(listing);
  return error == 0 ? S_OK : folder.Failure(error, "cannot read the folder", {}, problem);
}
