/*
 * Answers the look-ups of a settings reading from the process environment and from the repository
 * "LargeFile". ReadText, ReadUnsigned and WhyNotRead all go through _Repository, which opens and
 * checks the repository on its first call and afterwards returns the remembered pointer. A null
 * pointer makes both reads fail, and WhyNotRead then gives the text kept in _problem.
 */
#include "KROLFSystemSettingSource.h"

#include "KROEnv.h"
#include "KROSettingRepository.h"

namespace {
using Kind = KROSettingsFile::Kind;
}  // namespace

const char* KROLFSystemSettingSource::GetEnvironment(const char* name) { return KROGetEnv(name); }

bool KROLFSystemSettingSource::ReadText(const char* key, KROUnicodeString& value) {
  KROSettingRepository* repository = _Repository();
  return repository != nullptr && repository->ReadSetting(key, value) == 1;
}

bool KROLFSystemSettingSource::ReadUnsigned(const char* key, unsigned int& value) {
  KROSettingRepository* repository = _Repository();
  // Read into a local first, so that value stays untouched unless exactly one number came back.
  unsigned int read = 0;
  if (repository == nullptr || repository->ReadSetting(key, &read, 1) != 1) return false;
  value = read;
  return true;
}

std::string KROLFSystemSettingSource::WhyNotRead(const char* variable, const char* key) {
  if (_Repository() == nullptr) return _problem;
  return std::string("neither the environment variable ") + variable + " nor the key " +
         KROSettingsFile::Quoted(key) + " (with its trailing blank) of " +
         KROSettingRepository::SettingsDirectory() + "/LargeFile.json is set";
}

KROSettingRepository* KROLFSystemSettingSource::_Repository() {
  if (!_opened) {
    // Set before the attempt, so a repository that failed its check is not opened again: later
    // calls get the same null and the same _problem.
    _opened = true;
    // Version 0, access mode 1, no controller: the host's read-only way of opening it. A
    // repository that does not exist comes back empty, so every read from it fails.
    _repository = KROSettingRepository::GetRepository("LargeFile", 0, 1, nullptr);
    const HRESULT checked = _repository->Check({{"UnixWorkingDirectory ", Kind::kText},
                                                {"WindowsWorkingDirectory ", Kind::kText},
                                                {"UnixStagingDirectory ", Kind::kText},
                                                {"WindowsStagingDirectory ", Kind::kText},
                                                {"LFServerType ", Kind::kNumber, 1, 2}},
                                               _problem);
    if (FAILED(checked)) {
      if (_problem.empty()) _problem = "the large-file settings cannot be checked (out of memory)";
      _repository = nullptr;
    }
  }
  return _repository;
}
