#include "KROPLMxProviderConnection.h"

#include "KROEnv.h"
#include "KROPLMxCheckedSettings.h"

KROPLMxProviderConnection KROPLMxProviderConnection::_theStaticCxn;

namespace {

// Environment first (an empty value is taken as it is: it disables the connection),
// then the "Provider" settings, then the embedded default. Settings that cannot be used
// give no connection string, so requests fail rather than go to the default.
void ReadConnectionString(const char* variable, const char* key, const char* fallback,
                          KROUnicodeString& text) {
  if (const char* value = KROGetEnv(variable)) {
    text.Append(value);
    return;
  }
  KROSettingRepository* settings =
      KROPLMxCheckedSettings("Provider", {{"ConnectionString1", KROSettingsFile::Kind::kText},
                                          {"ConnectionString2", KROSettingsFile::Kind::kText}});
  if (settings == nullptr) return;
  KROUnicodeString setting;
  if (settings->ReadSetting(key, setting) == 1) {
    text.Append(setting);
    return;
  }
  text.Append(fallback);
}

}  // namespace

void KROPLMxProviderConnection::GetConnectionString1(KROUnicodeString& text) const {
  ReadConnectionString("KRO_CONNECTION_STRING1", "ConnectionString1", "kro-local", text);
}

void KROPLMxProviderConnection::GetConnectionString2(KROUnicodeString& text) const {
  ReadConnectionString("KRO_CONNECTION_STRING2", "ConnectionString2", "kro-vault", text);
}
