/*
 * Adds the rows for the connection strings, the audit file, the compression switches and the
 * large-file roots. Each repository is checked first, and the result steers where its rows take
 * their values: a variable comes first, then the file if it is usable, then a default or "unset".
 * A failed check is listed as a problem even when a variable supplies the value, so a broken file
 * does not stay hidden behind the environment.
 */
#include "VvsConfigRepositories.h"

#include <optional>
#include <string>

#include "KROEnv.h"
#include "KROOmxEnv.h"
#include "KROPLMAuditLogMgt.h"
#include "KROPLMxNetworkParameters.h"
#include "KROPLMxProviderConnection.h"
#include "KROSettingRepository.h"
#include "KROSettingsFile.h"
#include "VvsLargeFileSetup.h"
#include "VvsOutput.h"

namespace {

// Empty when there is no settings folder, rather than a path starting at the root. With folder /s,
// "Audit" gives /s/Audit.json.
std::string FileOf(const char* repository) {
  const std::string folder = KROSettingRepository::SettingsDirectory();
  return folder.empty() ? std::string() : folder + "/" + repository + ".json";
}

std::string Unusable(const char* repository) {
  return "unset (" + FileOf(repository) + " cannot be used)";
}

// The repository checked by its reader's own check; false, with the problem added, when
// it cannot be used.
bool Usable(VvsConfigListing& listing, const char* subject, HRESULT (*check)(std::string&)) {
  std::string problem;
  const HRESULT hr = check(problem);
  if (SUCCEEDED(hr)) return true;
  // The check's own words are preferred; the text of the result code stands in when it gave none.
  listing.Broken(subject, problem.empty() ? VvsOutput::Result(hr) : problem, "fix the file");
  return false;
}

bool ReadText(const char* repository, const char* key, std::string& value) {
  KROUnicodeString text;
  // Only a return of 1 counts as a value read; otherwise value keeps what it held and the caller
  // moves on to its fallback.
  if (KROSettingRepository::GetRepository(repository)->ReadSetting(key, text) != 1) return false;
  value = text.str();
  return true;
}

// A connection string: the variable (set, even empty), else the file, else the default;
// a broken file gives none.
void AddConnection(VvsConfigListing& listing, const KROPLMxProviderConnection::Source& source,
                   bool usable) {
  using Connection = KROPLMxProviderConnection;
  std::string value;
  // Being defined is enough here, so an empty variable gives an empty connection string and hides
  // the file. The audit and large-file settings differ: there an empty variable is passed over.
  if (const char* set = KROGetEnv(source.variable)) {
    listing.Add(source.variable, set, VvsConfigListing::Environment(source.variable));
  } else if (!usable) {
    // Tested before the read, so a broken file shows as unusable instead of falling through to the
    // default.
    listing.Add(source.variable, "", Unusable(Connection::kRepository));
  } else if (ReadText(Connection::kRepository, source.key, value)) {
    listing.Add(source.variable, value,
                VvsConfigListing::File(FileOf(Connection::kRepository), source.key));
  } else {
    listing.Add(source.variable, source.fallback, "default");
  }
}

void AddAudit(VvsConfigListing& listing) {
  using Audit = KROPLMAuditLogMgt;
  const bool usable = Usable(listing, "audit settings", &Audit::CheckSettings);
  std::string value;
  if (const char* set = KROGetEnv(Audit::kVariable); set != nullptr && *set != '\0') {
    listing.Add(Audit::kVariable, set, VvsConfigListing::Environment(Audit::kVariable));
  } else if (!usable) {
    listing.Add(Audit::kVariable, "", Unusable(Audit::kRepository));
  } else if (ReadText(Audit::kRepository, Audit::kKey, value)) {
    listing.Add(Audit::kVariable, value,
                VvsConfigListing::File(FileOf(Audit::kRepository), Audit::kKey));
  } else {
    listing.Add(Audit::kVariable, "", "unset (no audit records)");
  }
}

// A compression switch: the variable when it is one, else the file, else off.
void AddCompression(VvsConfigListing& listing, const KROPLMxNetworkParameters::Source& source,
                    bool usable) {
  using Network = KROPLMxNetworkParameters;
  if (const char* set = KROGetEnv(source.variable)) {
    // Only a value that parses as a switch ends the search. Something like "maybe" is reported as
    // a problem and the code goes on to the file, so one setting can give both a problem and a
    // row.
    if (const std::optional<bool> on = KROOmxParseBoolValue(set)) {
      listing.Add(source.variable, *on ? "on" : "off",
                  VvsConfigListing::Environment(source.variable));
      return;
    }
    listing.Broken("compression settings",
                   std::string(source.variable) + " is " +
                       KROSettingsFile::Quoted(std::string(set).substr(0, 40)) +
                       "; expected 1, true, yes, on, 0, false, no or off (meanwhile the file "
                       "or the default decides)",
                   "fix the variable");
  }
  std::string value;
  std::optional<bool> on;
  // Stays without a value when the file is unusable, lacks the key or holds text that is no
  // switch; each of these ends in "off" below.
  if (usable && ReadText(Network::kRepository, source.key, value)) on = KROOmxParseBoolValue(value);
  if (on) {
    listing.Add(source.variable, *on ? "on" : "off",
                VvsConfigListing::File(FileOf(Network::kRepository), source.key));
  } else {
    listing.Add(
        source.variable, "off",
        usable ? "default" : "default (" + FileOf(Network::kRepository) + " cannot be used)");
  }
}

void AddLargeFile(VvsConfigListing& listing) {
  std::string problem;
  // One check serves all the large-file rows, so a broken file is reported once. Its result has
  // three cases: a failure makes the rows without a variable unusable, S_OK allows reading the
  // file, and another success code leaves them unset.
  const HRESULT checked = VvsLargeFileSetup::Check(problem);
  if (FAILED(checked)) listing.Broken("large-file settings", problem, "fix the file");
  const std::string file = VvsLargeFileSetup::File().string();
  for (const VvsLargeFileSetting& setting : VvsLargeFileSetup::Settings()) {
    const char* set = KROGetEnv(setting.variable);
    std::string value;
    if (set != nullptr && *set != '\0') {
      listing.Add(setting.variable, set, VvsConfigListing::Environment(setting.variable));
    } else if (FAILED(checked)) {
      listing.Add(setting.variable, "", Unusable("LargeFile"));
    } else if (checked == S_OK && VvsLargeFileSetup::Read(setting, value)) {
      listing.Add(setting.variable, value, VvsConfigListing::File(file, setting.key));
    } else {
      listing.Add(setting.variable, "", "unset");
    }
  }
}

}  // namespace

void VvsConfigRepositories::Collect(VvsConfigListing& listing) {
  // The provider and network checks run here and not in the Add functions, because two rows share
  // each result and the problem should be listed once.
  const bool provider =
      Usable(listing, "provider settings", &KROPLMxProviderConnection::CheckSettings);
  AddConnection(listing, KROPLMxProviderConnection::kFirst, provider);
  AddConnection(listing, KROPLMxProviderConnection::kSecond, provider);
  AddAudit(listing);
  const bool network =
      Usable(listing, "compression settings", &KROPLMxNetworkParameters::CheckSettings);
  AddCompression(listing, KROPLMxNetworkParameters::kCheckin, network);
  AddCompression(listing, KROPLMxNetworkParameters::kCheckout, network);
  AddLargeFile(listing);
}
