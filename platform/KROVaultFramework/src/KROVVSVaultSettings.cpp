#include "KROVVSVaultSettings.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>

#include "KROSettingRepository.h"

namespace {

KROVVSSoftComponentSetting HostDefault() {
  KROVVSSoftComponentSetting setting;
  setting.module = "KROPLMxVVSImpl";
  setting.className = "KROPLMxVVSComponent";
  return setting;
}

// One entry of "softComponents"; false (reason set) when it is not well formed.
bool ReadEntry(const nlohmann::json& entry, KROVVSSoftComponentSetting& setting,
               std::string& reason) {
  if (!entry.is_object()) {
    reason = "is not an object";
    return false;
  }
  const auto module = entry.find("module");
  const auto className = entry.find("class");
  if (module == entry.end() || !module->is_string() || module->get_ref<const std::string&>().empty()) {
    reason = "needs a \"module\" text";
    return false;
  }
  if (className == entry.end() || !className->is_string() ||
      className->get_ref<const std::string&>().empty()) {
    reason = "needs a \"class\" text";
    return false;
  }
  setting.module = module->get<std::string>();
  setting.className = className->get<std::string>();
  const auto properties = entry.find("properties");
  if (properties == entry.end()) return true;
  if (!properties->is_object()) {
    reason = "has \"properties\" that are not an object";
    return false;
  }
  for (const auto& [key, value] : properties->items()) {
    if (!value.is_string()) {
      reason = "has a property \"" + key + "\" that is not a text";
      return false;
    }
    setting.properties.Put(KROUnicodeString(key), KROUnicodeString(value.get<std::string>()));
  }
  return true;
}

}  // namespace

HRESULT KROVVSVaultSettings::ReadSoftComponents(
    std::vector<KROVVSSoftComponentSetting>& components, std::vector<std::string>& problems) {
  try {
    components.clear();
    const std::string directory = KROSettingRepository::SettingsDirectory();
    const std::string file = directory + "/Vault.json";
    std::error_code error;
    if (directory.empty() || (!std::filesystem::exists(file, error) && !error)) {
      components.push_back(HostDefault());
      return S_OK;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      problems.push_back("cannot read the vault settings " + file);
      return E_FAIL;
    }
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded() || !settings.is_object()) {
      problems.push_back("invalid vault settings " + file + ": not a JSON object");
      return E_FAIL;
    }
    const auto list = settings.find("softComponents");
    if (list == settings.end()) {
      components.push_back(HostDefault());
      return S_OK;
    }
    if (!list->is_array()) {
      problems.push_back("invalid vault settings " + file + ": \"softComponents\" is not an array");
      return E_FAIL;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      KROVVSSoftComponentSetting setting;
      std::string reason;
      if (ReadEntry((*list)[i], setting, reason)) {
        components.push_back(std::move(setting));
      } else {
        problems.push_back("invalid vault settings " + file + ": soft component entry " +
                           std::to_string(i + 1) + " " + reason + "; it is skipped");
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    components.clear();
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    components.clear();
    problems.push_back("invalid vault settings");
    return E_FAIL;
  }
}
