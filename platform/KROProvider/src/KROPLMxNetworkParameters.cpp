#include "KROPLMxNetworkParameters.h"

#include <optional>
#include <string>
#include <string_view>

#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROOmxEnv.h"
#include "KROOmxLog.h"
#include "KROPLMxCheckedSettings.h"

namespace {

using Params = KROPLMxNetworkParameters;

HRESULT CheckKeys(const KROSettingRepository& repository, std::string& problem) {
  return repository.Check({{Params::kCheckin.key, KROSettingsFile::Kind::kSwitch},
                           {Params::kCheckout.key, KROSettingsFile::Kind::kSwitch}},
                          problem);
}

// The switch under key, when the repository holds one; a value that is neither on nor
// off gives nullopt with problem set.
std::optional<bool> ReadSwitch(const KROSettingRepository& settings, const char* key,
                               std::string& problem) {
  KROUnicodeString value;
  if (settings.ReadSetting(key, value) != 1) return std::nullopt;
  const std::optional<bool> on = KROOmxParseBoolValue(value.view());
  if (!on) {
    problem = KROSettingsFile::Problem(
        KROSettingRepository::SettingsDirectory() + "/" + Params::kRepository + ".json", key,
        "is " + KROSettingsFile::Quoted(value.str().substr(0, 40)) + "; expected true or false");
  }
  return on;
}

std::optional<bool> FromEnvironment(const char* name) {
  const char* raw = KROGetEnv(name);
  if (raw == nullptr) return std::nullopt;
  return KROOmxParseBoolValue(raw);
}

// Settings that cannot be used, or a switch that is neither on nor off, are reported and
// leave the transfer uncompressed, which always works.
std::optional<bool> FromSettings(const char* key) {
  KROSettingRepository* settings = KROPLMxCheckedSettings(Params::kRepository, &CheckKeys);
  if (settings == nullptr) return std::nullopt;
  std::string problem;
  const std::optional<bool> on = ReadSwitch(*settings, key, problem);
  if (!problem.empty())
    KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", problem.c_str());
  return on;
}

}  // namespace

KROPLMxNetworkParameters* KROPLMxNetworkParameters::GetInstance() {
  static KROPLMxNetworkParameters instance;
  return &instance;
}

bool KROPLMxNetworkParameters::IsThisZUBDataCompress(bool checkout) const {
  try {
    const Source& source = checkout ? kCheckout : kCheckin;
    if (const std::optional<bool> fromEnvironment = FromEnvironment(source.variable))
      return *fromEnvironment;
    return FromSettings(source.key).value_or(false);
  } catch (const std::exception&) {
    // Settings that cannot be read leave transfers uncompressed, which always works.
    return false;
  }
}

HRESULT KROPLMxNetworkParameters::CheckSettings(std::string& problem) {
  return KROGuard([&] {
    const KROSettingRepository& settings = *KROSettingRepository::GetRepository(kRepository);
    const HRESULT checked = CheckKeys(settings, problem);
    if (checked != S_OK) return checked;
    for (const Source& source : {kCheckin, kCheckout}) {
      ReadSwitch(settings, source.key, problem);
      if (!problem.empty()) return E_FAIL;
    }
    return S_OK;
  });
}
