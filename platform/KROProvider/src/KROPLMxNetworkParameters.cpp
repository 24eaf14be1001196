#include "KROPLMxNetworkParameters.h"

#include <optional>
#include <string>
#include <string_view>

#include "KROEnv.h"
#include "KROOmxEnv.h"
#include "KROOmxLog.h"
#include "KROPLMxCheckedSettings.h"

namespace {

std::optional<bool> FromEnvironment(const char* name) {
  const char* raw = KROGetEnv(name);
  if (raw == nullptr) return std::nullopt;
  return KROOmxParseBoolValue(raw);
}

// Settings that cannot be used, or a switch that is neither on nor off, are reported and
// leave the transfer uncompressed, which always works.
std::optional<bool> FromSettings(const char* key) {
  KROSettingRepository* settings =
      KROPLMxCheckedSettings("Network", {{"CompressCheckin", KROSettingsFile::Kind::kSwitch},
                                         {"CompressCheckout", KROSettingsFile::Kind::kSwitch}});
  KROUnicodeString value;
  if (settings == nullptr || settings->ReadSetting(key, value) != 1) return std::nullopt;
  const std::optional<bool> on = KROOmxParseBoolValue(value.view());
  if (!on) {
    const std::string text = KROSettingsFile::Problem(
        KROSettingRepository::SettingsDirectory() + "/Network.json", key,
        "is " + KROSettingsFile::Quoted(value.str().substr(0, 40)) + "; expected true or false");
    KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", text.c_str());
  }
  return on;
}

}  // namespace

KROPLMxNetworkParameters* KROPLMxNetworkParameters::GetInstance() {
  static KROPLMxNetworkParameters instance;
  return &instance;
}

bool KROPLMxNetworkParameters::IsThisZUBDataCompress(bool checkout) const {
  try {
    const char* variable = checkout ? "KRO_ZUB_COMPRESS_CHECKOUT" : "KRO_ZUB_COMPRESS_CHECKIN";
    const char* key = checkout ? "CompressCheckout" : "CompressCheckin";
    if (const std::optional<bool> fromEnvironment = FromEnvironment(variable))
      return *fromEnvironment;
    return FromSettings(key).value_or(false);
  } catch (const std::exception&) {
    // Settings that cannot be read leave transfers uncompressed, which always works.
    return false;
  }
}
