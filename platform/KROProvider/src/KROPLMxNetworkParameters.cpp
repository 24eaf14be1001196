#include "KROPLMxNetworkParameters.h"

#include <optional>
#include <string_view>

#include "KROEnv.h"
#include "KROOmxEnv.h"
#include "KROSettingRepository.h"

namespace {

std::optional<bool> FromEnvironment(const char* name) {
  const char* raw = KROGetEnv(name);
  if (raw == nullptr) return std::nullopt;
  return KROOmxParseBoolValue(raw);
}

std::optional<bool> FromSettings(const char* key) {
  KROUnicodeString value;
  if (KROSettingRepository::GetRepository("Network")->ReadSetting(key, value) != 1)
    return std::nullopt;
  return KROOmxParseBoolValue(value.view());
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
