#include "KROPLMxProviderConnection.h"

#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROPLMxCheckedSettings.h"

KROPLMxProviderConnection KROPLMxProviderConnection::_theStaticCxn;

namespace {

HRESULT CheckKeys(const KROSettingRepository& repository, std::string& problem) {
  return repository.Check({{KROPLMxProviderConnection::kFirst.key, KROSettingsFile::Kind::kText},
                           {KROPLMxProviderConnection::kSecond.key, KROSettingsFile::Kind::kText}},
                          problem);
}

// Environment first (an empty value is taken as it is: it disables the connection),
// then the "Provider" settings, then the embedded default. Settings that cannot be used
// give no connection string, so requests fail rather than go to the default.
void ReadConnectionString(const KROPLMxProviderConnection::Source& source, KROUnicodeString& text) {
  if (const char* value = KROGetEnv(source.variable)) {
    text.Append(value);
    return;
  }
  KROSettingRepository* settings =
      KROPLMxCheckedSettings(KROPLMxProviderConnection::kRepository, &CheckKeys);
  if (settings == nullptr) return;
  KROUnicodeString setting;
  if (settings->ReadSetting(source.key, setting) == 1) {
    text.Append(setting);
    return;
  }
  text.Append(source.fallback);
}

}  // namespace

void KROPLMxProviderConnection::GetConnectionString1(KROUnicodeString& text) const {
  ReadConnectionString(kFirst, text);
}

void KROPLMxProviderConnection::GetConnectionString2(KROUnicodeString& text) const {
  ReadConnectionString(kSecond, text);
}

HRESULT KROPLMxProviderConnection::CheckSettings(std::string& problem) {
  return KROGuard(
      [&] { return CheckKeys(*KROSettingRepository::GetRepository(kRepository), problem); });
}
