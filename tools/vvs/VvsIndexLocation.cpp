/*
 * Derives the index file's path from the settings folder and makes that folder before the file is
 * created.
 */
#include "VvsIndexLocation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "KROErrnoResult.h"
#include "KROSettingRepository.h"

HRESULT VvsIndexLocation::File(std::filesystem::path& file, std::string& problem) {
  const std::string folder = KROSettingRepository::SettingsDirectory();
  if (folder.empty()) {
    problem = "no folder for the vault index: set KRO_SETTINGS_DIR (or HOME)";
    return E_FAIL;
  }
  file = std::filesystem::path(folder) / kFileName;
  return S_OK;
}

HRESULT VvsIndexLocation::MakeFolder(const std::filesystem::path& file, std::string& problem) {
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  // The levels above get default permissions. An error here is not looked at, because the mkdir
  // below then fails and reports it.
  if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    problem =
        folder.string() + ": cannot create the folder of the vault index: " + std::strerror(error);
    return KROResultFromErrno(error);
  }
  return S_OK;
}
