/*
 * Gives out a settings repository only if the reader's check accepts it, and logs the problem
 * otherwise.
 */
#include "KROPLMxCheckedSettings.h"

#include "KROOmxLog.h"

KROSettingRepository* KROPLMxCheckedSettings(const char* name, KROPLMxSettingsCheck check) {
  KROSettingRepository* repository = KROSettingRepository::GetRepository(name);
  std::string problem;
  // S_FALSE (no file) passes too; reads then find no setting.
  if (SUCCEEDED(check(*repository, problem))) return repository;
  if (problem.empty())
    problem = std::string("the settings repository ") + name + " cannot be checked";
  KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", problem.c_str());
  return nullptr;
}
