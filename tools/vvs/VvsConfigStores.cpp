#include "VvsConfigStores.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "KROEnv.h"
#include "KROSettingRepository.h"
#include "KROSettingsFile.h"
#include "KROZUBEmbeddedStores.h"
#include "KROZUBNetworkStoreUrl.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBStoreSettings.h"
#include "VvsHost.h"
#include "VvsOutput.h"

namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// Where a store's secret comes from, in the order KROZUBStoreSecrets looks. Stores of a
// store server need none here: their tickets come from the server.
void AddSecret(VvsConfigListing& listing, const KROZUBStoreSettings::Store& store,
               const std::string& source, bool embedded) {
  if (KROZUBNetworkStoreUrl::IsValid(store.actionUrl)) return;
  const std::string setting = "store " + store.name + " secret";
  const std::string variable = KROZUBStoreSecrets::EnvironmentName(KROUnicodeString(store.name));
  if (IsSet(KROGetEnv(variable.c_str()))) {
    listing.AddHidden(setting, VvsConfigListing::Environment(variable));
  } else if (!store.secret.empty()) {
    listing.AddHidden(setting, source);
  } else if (embedded && KROZUBEmbeddedStores::DataDirectory().empty()) {
    listing.Add(setting, "", "unset (no data folder: set KRO_DATA_DIR or HOME)");
  } else if (embedded) {
    // Where KROZUBStoreSecrets keeps the secrets it makes for the embedded stores.
    const std::string keyFile =
        KROZUBEmbeddedStores::DataDirectory() + "/secrets/" + store.name + ".key";
    std::error_code ec;
    if (!std::filesystem::exists(keyFile, ec)) {
      listing.Add(setting, "", "unset (made on first use as " + keyFile + ")");
      return;
    }
    // Read as every request reads it, so a key file others may read is refused here too.
    std::string secret;
    const HRESULT hr = KROZUBStoreSecrets::ReadKeyFile(keyFile, secret);
    secret.assign(secret.size(), '\0');
    if (SUCCEEDED(hr)) {
      listing.AddHidden(setting, "file " + keyFile);
    } else {
      listing.Add(setting, "", "file " + keyFile + " (refused)");
      listing.Broken("store secrets",
                     keyFile +
                         ": the key file is refused: it must be a regular file of this "
                         "user, holding a key, that no one else may read or write",
                     "make it private (chmod 600) or remove it to have a new one made");
    }
  } else {
    listing.Add(setting, "", "unset");
  }
}

// A configured store is never made, so one whose folder is gone (a disk not mounted)
// fails every request: said here, before a put finds out.
void CheckFolder(VvsConfigListing& listing, const KROZUBStoreSettings::Store& store) {
  constexpr std::string_view kFile = "file://";
  if (store.actionUrl.rfind(kFile, 0) != 0) return;
  std::unique_ptr<KROZUBStoreBackend> backend;
  // A URL the backend refuses is the settings check's to report.
  if (FAILED(KROZUBStoreBackendRegistry::Open(KROUnicodeString(store.actionUrl), backend))) return;
  KROZUBStreamInfo info;
  if (backend->Stat(KROUnicodeString("probe"), info) != KRO_E_ZUB_STORE_MISSING) return;
  listing.Broken("store " + store.name,
                 "its folder " + store.actionUrl.substr(kFile.size()) + " does not exist",
                 "create the folder, or mount the disk that holds it (a configured store is "
                 "never created)");
}

void AddStores(VvsConfigListing& listing, const KROZUBStoreSettings& settings) {
  if (!settings.configured) {
    for (const auto& [name, largeFile] : {std::pair{KROZUBEmbeddedStores::kStore, false},
                                          std::pair{KROZUBEmbeddedStores::kLargeFileStore, true}}) {
      KROZUBStoreSettings::Store store{name, KROZUBEmbeddedStores::ActionUrl(name), largeFile, ""};
      listing.Add("store " + store.name,
                  std::string(largeFile ? "largefile " : "ordinary ") + store.actionUrl, "default");
      AddSecret(listing, store, "", true);
    }
    return;
  }
  for (std::size_t i = 0; i < settings.stores.size(); ++i) {
    const KROZUBStoreSettings::Store& store = settings.stores[i];
    const std::string entry = "store entry " + std::to_string(i + 1);
    listing.Add("store " + store.name,
                std::string(store.largeFile ? "largefile " : "ordinary ") + store.actionUrl,
                "file " + settings.file + " " + entry);
    AddSecret(listing, store, VvsConfigListing::File(settings.file, "secret", entry), false);
    CheckFolder(listing, store);
  }
}

// The credential: the variable, else the file; unset says why there is none.
void AddCredential(VvsConfigListing& listing, const KROZUBStoreSettings& settings,
                   const std::string& unset) {
  // The network client's variable, which wins over the file (KROZUBClient).
  const char* variable = "KRO_STORE_CREDENTIAL";
  if (IsSet(KROGetEnv(variable))) {
    listing.AddHidden(variable, VvsConfigListing::Environment(variable));
  } else if (!settings.credential.empty()) {
    listing.AddHidden(variable, VvsConfigListing::File(settings.file, "credential"));
  } else {
    listing.Add(variable, "", unset);
  }
}

// The file's object as the settings reader reads it, to tell the keys it gives from
// the defaults; empty when there is none.
nlohmann::json FileObject(const std::string& file) {
  KROSettingsFile::Content content;
  std::string problem;
  if (file.empty() || KROSettingsFile::Read(file, content, problem) != S_OK) return {};
  return content.object;
}

// The source of key of object (in the file, or "default"); place names the object.
std::string Source(const nlohmann::json& object, const std::string& file, const char* key,
                   const std::string& place = "") {
  return object.is_object() && object.contains(key) ? VvsConfigListing::File(file, key, place)
                                                    : std::string("default");
}

// The network client's settings, each from "network" in the file when given there.
void AddNetwork(VvsConfigListing& listing, const KROZUBStoreSettings& settings,
                const nlohmann::json& object) {
  const nlohmann::json network =
      object.is_object() && object.contains("network") ? object["network"] : nlohmann::json();
  for (const KROZUBStoreSettings::NetworkNumber& number : KROZUBStoreSettings::NetworkNumbers()) {
    listing.Add(std::string("network ") + number.key,
                std::to_string(settings.network.*number.field),
                Source(network, settings.file, number.key, "\"network\""));
  }
  if (settings.network.caFile.empty()) {
    listing.Add("network caFile", "", "default (the system's certificates)");
  } else {
    listing.Add("network caFile", settings.network.caFile,
                Source(network, settings.file, "caFile", "\"network\""));
  }
}

}  // namespace

void VvsConfigStores::Collect(VvsConfigListing& listing) {
  KROZUBStoreSettings settings;
  std::string problem;
  const HRESULT hr = VvsHost::CheckStoreSettings(settings, problem);
  // A catalog that refuses a valid file (a store without its secret) still names the
  // stores the file gives; a file that cannot be read gives none.
  const bool readable = SUCCEEDED(hr) || settings.configured;
  if (readable) {
    const nlohmann::json object = FileObject(settings.file);
    AddStores(listing, settings);
    listing.Add("TicketLifetimeSeconds", std::to_string(settings.ticketLifetimeSeconds),
                Source(object, settings.file, "TicketLifetimeSeconds"));
    AddCredential(listing, settings, "unset");
    AddNetwork(listing, settings, object);
  } else {
    const std::string unusable =
        "unset (" + KROSettingRepository::SettingsDirectory() + "/Stores.json cannot be used)";
    listing.Add("stores", "", unusable);
    AddCredential(listing, settings, unusable);
  }
  settings.credential.assign(settings.credential.size(), '\0');
  for (KROZUBStoreSettings::Store& store : settings.stores)
    store.secret.assign(store.secret.size(), '\0');
  if (FAILED(hr)) {
    listing.Broken("store settings", problem.empty() ? VvsOutput::Result(hr) : problem,
                   "fix them; until then no request reaches a store");
  }
}
