/*
 * Creates the large-file folders and writes, checks and reads back the settings file that names
 * them. Write validates the root and finds the settings file before it touches the disk, then
 * makes the folders, and places the file last, so that the settings do not name folders that could
 * not be made. Write, Check and Settings each spell out the keys, blank included, and must stay in
 * step.
 */
#include "VvsLargeFileSetup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "KROAtomicFile.h"
#include "KROErrnoResult.h"
#include "KROResultText.h"
#include "KROSettingRepository.h"

namespace fs = std::filesystem;

namespace {

// mkdir for each missing folder of path, the last ones 0700; false with problem set.
bool MakeFolder(const fs::path& folder, std::string& problem, HRESULT& hr) {
  std::error_code ec;
  // The error is not looked at here: if a parent is still missing, the mkdir below fails and
  // reports it.
  if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    // Kept at once, because building the text may change errno.
    const int error = errno;
    problem = folder.string() + ": cannot create the folder: " + std::strerror(error);
    hr = KROResultFromErrno(error);
    return false;
  }
  // EEXIST also comes for a plain file of that name. A symbolic link to a folder passes.
  if (!fs::is_directory(folder, ec)) {
    problem = folder.string() + ": not a folder";
    hr = E_INVALIDARG;
    return false;
  }
  return true;
}

}  // namespace

const std::vector<VvsLargeFileSetting>& VvsLargeFileSetup::Settings() {
  static const std::vector<VvsLargeFileSetting> settings = {
      {"UnixLFRootWorkingDir", "UnixWorkingDirectory "},
      {"WindowsLFRootWorkingDir", "WindowsWorkingDirectory "},
      {"UnixLFRootStagingDir", "UnixStagingDirectory "},
      {"WindowsLFRootStagingDir", "WindowsStagingDirectory "},
      {"LFServerType", "LFServerType "},
  };
  return settings;
}

fs::path VvsLargeFileSetup::File() {
  const std::string folder = KROSettingRepository::SettingsDirectory();
  // Without this test an empty folder would give a relative LargeFile.json in the current
  // directory.
  return folder.empty() ? fs::path() : fs::path(folder) / "LargeFile.json";
}

HRESULT VvsLargeFileSetup::Write(const fs::path& given, bool replace, std::string& problem) {
  std::error_code ec;
  // Only the text is tidied: /data/./lf/../x becomes /data/x, and links are not resolved.
  const fs::path root = fs::absolute(given, ec).lexically_normal();
  if (ec || !root.is_absolute()) {
    problem = given.string() + ": not a folder path";
    return E_INVALIDARG;
  }
  // unsigned char matters: as signed values, the bytes of UTF-8 names would be negative and fall
  // below 0x20.
  for (const unsigned char c : root.string()) {
    if (c < 0x20 || c == 0x7F) {
      problem = given.string() + ": a root with a control character";
      return E_INVALIDARG;
    }
  }
  const fs::path file = File();
  if (file.empty()) {
    problem = "no settings folder: set KRO_SETTINGS_DIR (or HOME)";
    return E_FAIL;
  }
  const fs::path working = root / "work", staging = root / "staging";
  HRESULT hr = S_OK;
  // The root comes first so that its own mkdir gives it 0700; made as a parent of work it would
  // get the default mode. The chain stops at the first failure, and folders already made stay.
  if (!MakeFolder(root, problem, hr) || !MakeFolder(working, problem, hr) ||
      !MakeFolder(staging, problem, hr) || !MakeFolder(file.parent_path(), problem, hr))
    return hr;

  nlohmann::ordered_json settings;
  settings["UnixWorkingDirectory "] = working.string();
  settings["WindowsWorkingDirectory "] = working.string();
  settings["UnixStagingDirectory "] = staging.string();
  settings["WindowsStagingDirectory "] = staging.string();
  settings["LFServerType "] = 1;
  const std::string text = settings.dump(2) + "\n";
  KROAtomicFile out;
  KROAtomicFile::Options options;
  // No separate test for an existing file: the placing itself refuses, which leaves no gap between
  // test and write. By then the folders have been made.
  options.placing = replace ? KROAtomicFile::Placing::kReplace : KROAtomicFile::Placing::kNoReplace;
  hr = out.Begin(file.string(), options);
  if (SUCCEEDED(hr)) hr = out.Write(text.data(), text.size());
  if (SUCCEEDED(hr)) hr = out.Commit();
  if (hr == STG_E_FILEALREADYEXISTS) {
    problem = file.string() + ": exists; use --force to replace it";
  } else if (FAILED(hr)) {
    problem = KRODescribeFailure(KROUnicodeString(out.FailedStep()), hr);
  }
  return hr;
}

HRESULT VvsLargeFileSetup::Check(std::string& problem) {
  using Kind = KROSettingsFile::Kind;
  return KROSettingRepository::GetRepository("LargeFile", 0, 1, nullptr)
      ->Check({{"UnixWorkingDirectory ", Kind::kText},
               {"WindowsWorkingDirectory ", Kind::kText},
               {"UnixStagingDirectory ", Kind::kText},
               {"WindowsStagingDirectory ", Kind::kText},
               {"LFServerType ", Kind::kNumber, 1, 2}},
              problem);
}

bool VvsLargeFileSetup::Read(const VvsLargeFileSetting& setting, std::string& value) {
  KROUnicodeString text;
  // Only an answer of 1 counts as a value; otherwise value is left untouched.
  if (KROSettingRepository::GetRepository("LargeFile", 0, 1, nullptr)
          ->ReadSetting(setting.key, text) != 1)
    return false;
  value = text.str();
  return true;
}
