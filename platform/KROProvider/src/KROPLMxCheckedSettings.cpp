#include "KROPLMxCheckedSettings.h"

#include <string>

#include "KROOmxLog.h"

KROSettingRepository* KROPLMxCheckedSettings(const char* name,
                                             std::initializer_list<KROSettingsFile::Key> keys) {
  KROSettingRepository* repository = KROSettingRepository::GetRepository(name);
  std::string problem;
  if (SUCCEEDED(repository->Check(keys, problem))) return repository;
  if (problem.empty())
    problem = std::string("the settings repository ") + name + " cannot be checked";
  KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", problem.c_str());
  return nullptr;
}
