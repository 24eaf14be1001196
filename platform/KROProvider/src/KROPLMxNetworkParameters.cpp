#include "KROPLMxNetworkParameters.h"

#include <optional>
#include <string_view>

#include "KROOmxEnv.h"
#include "KROSettingRepository.h"

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// The same words as the environment reader takes, so both sources read alike.
std::optional<bool> ParseSwitch(std::string_view raw) {
  const std::string_view value = Trim(raw);
  for (const char* yes : {"1", "true", "yes", "on"}) {
    if (EqualsIgnoringCase(value, yes)) return true;
  }
  for (const char* no : {"0", "false", "no", "off"}) {
    if (EqualsIgnoringCase(value, no)) return false;
  }
  return std::nullopt;
}

std::optional<bool> FromEnvironment(const char* name) {
  // The reader answers its default for an unset or unknown value: asking with both
  // defaults tells a given value from a missing one.
  const bool ifTrue = KROOmxGetBoolEnvValue(name, true);
  const bool ifFalse = KROOmxGetBoolEnvValue(name, false);
  if (ifTrue != ifFalse) return std::nullopt;
  return ifTrue;
}

std::optional<bool> FromSettings(const char* key) {
  KROUnicodeString value;
  if (KROSettingRepository::GetRepository("Network")->ReadSetting(key, value) != 1)
    return std::nullopt;
  return ParseSwitch(value.view());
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
