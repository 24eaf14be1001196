/*
 * Creates one request's folder below a shared marker folder and removes it on destruction. Create
 * checks the root, makes the shared folder if needed, sweeps it and only then adds the new folder.
 * The members are set last, so the destructor leaves the disk alone after a failed Create.
 */
#include "KROZUBStagingFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "KROErrnoResult.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

KROZUBStagingFolder::~KROZUBStagingFolder() {
  if (_path.empty()) return;
  // remove_all removes symbolic links themselves, never what they point to.
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
  KROTempRegistry::Remove(_path);
}

HRESULT KROZUBStagingFolder::Create(const std::string& root, const std::string& marker,
                                    std::string& error) {
  struct stat st {};
  if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the staging root " + root + " is not a directory";
    // An empty root is a bad argument; a missing one, or one that is not a directory, counts as
    // not found.
    return root.empty() ? E_INVALIDARG : STG_E_FILENOTFOUND;
  }
  const std::string shared = root + "/" + marker;
  // EEXIST is success here: requests share this folder, and another one may have just made it.
  if (::mkdir(shared.c_str(), 0777) != 0 && errno != EEXIST) {
    const int e = errno;
    error = "cannot create " + shared + ": " + std::strerror(e);
    return KROResultFromErrno(e);
  }
  KROTempSweep::SweepOnce(shared, "");
  // One generated name serves both paths: root /r and marker m give m/<tag> and /r/m/<tag>.
  const std::string relative = marker + "/" + KROTempName::Make("");
  const std::string path = root + "/" + relative;
  // A fresh random name: mkdir fails rather than reuse a folder that exists.
  if (!KROTempRegistry::CreateFolder(path, 0777)) {
    const int e = errno;
    error = "cannot create the staging folder " + path + ": " + std::strerror(e);
    return KROResultFromErrno(e);
  }
  _path = path;
  _relative = relative;
  return S_OK;
}
