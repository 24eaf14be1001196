#include "VvsConfigEnvironment.h"

#include <filesystem>
#include <string>

#include "KROEnv.h"
#include "KROSettingRepository.h"
#include "KROZUBEmbeddedStores.h"
#include "VvsIndexLocation.h"

namespace {

struct Variable {
  const char* name;
  const char* fallback;  // what holds when it is not set, shown as a default; null: unset
};

// Read by the plug-in and its libraries where they need them; a variable defined, even
// empty, is in force (several are switches that only ask whether it is defined).
constexpr Variable kVariables[] = {
    {"KRO_MODULE_PATH", nullptr},
    {"KRO_TRACE", nullptr},
    {"KRO_TRACE_FILE", "(standard error)"},
    {"KRO_ERROR_LOG", "(standard error)"},
    {"KRO_XML_TRACE", nullptr},
    {"KRO_PLMX_TRACE_FLAGS", nullptr},
    {"KROTemp", "(a private folder for each run of vvs)"},
    {"NO_LighteningSave", nullptr},
    {"NOVVSURLSETATIMPORT", nullptr},
    {"KROVVSURL_KEEP_INPUT_SHARE_DENY", nullptr},
    {"PCSNOFWRITE", nullptr},
    {"BUFFER_FOR_ZUB_TO_CACHE", "on"},
    {"ZUB_TO_CACHE_BUFFER_SIZE", "307200"},
    {"KRO_VVS_WAIT_FILE_PATH", nullptr},
    {"KRO_VVS_UNZIP_FAILURE_SIMULATION", nullptr},
    {"KRO_VVS_STREAM_IDENTIFIER", nullptr},
    {"KRO_VVS_MT_TRACES", nullptr},
};

// A folder from its variable when that holds something, else from the default rule.
void AddFolder(VvsConfigListing& listing, const char* setting, const char* variable,
               const std::string& folder) {
  const char* set = KROGetEnv(variable);
  if (folder.empty()) {
    listing.Add(setting, "", "unset (set " + std::string(variable) + " or HOME)");
  } else {
    listing.Add(
        setting, folder,
        set != nullptr && *set != '\0' ? VvsConfigListing::Environment(variable) : "default");
  }
}

}  // namespace

void VvsConfigEnvironment::CollectFolders(VvsConfigListing& listing) {
  AddFolder(listing, "settings folder", "KRO_SETTINGS_DIR",
            KROSettingRepository::SettingsDirectory());
  AddFolder(listing, "data folder", "KRO_DATA_DIR", KROZUBEmbeddedStores::DataDirectory());
  std::filesystem::path index;
  std::string problem;
  if (SUCCEEDED(VvsIndexLocation::File(index, problem))) {
    listing.Add("vault index", index.string(), "default (in the settings folder)");
  } else {
    listing.Add("vault index", "", "unset (no settings folder)");
  }
}

void VvsConfigEnvironment::CollectVariables(VvsConfigListing& listing) {
  for (const Variable& variable : kVariables) {
    if (const char* set = KROGetEnv(variable.name)) {
      listing.Add(variable.name, set, VvsConfigListing::Environment(variable.name));
    } else if (variable.fallback != nullptr) {
      listing.Add(variable.name, variable.fallback, "default");
    } else {
      listing.Add(variable.name, "", "unset");
    }
  }
}
