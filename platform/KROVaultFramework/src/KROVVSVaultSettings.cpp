/*
 * Turns the "softComponents" array of Vault.json into the list of components to load. Without a
 * settings directory or without that array the list is the single host default; malformed content
 * gives an empty list and a problem text. Entries pass through ReadEntry one by one into a local
 * list, which replaces the caller's only after the last has been accepted.
 */
#include "KROVVSVaultSettings.h"

#include <new>

#include "KROSettingRepository.h"
#include "KROSettingsFile.h"

namespace {
using Kind = KROSettingsFile::Kind;

KROVVSSoftComponentSetting HostDefault() {
  KROVVSSoftComponentSetting setting;
  setting.module = "KROPLMxVVSImpl";
  setting.className = "KROPLMxVVSComponent";
  return setting;
}

// One entry of "softComponents"; false (problem set) when it is not well formed.
bool ReadEntry(const nlohmann::json& entry, const std::string& where,
               KROVVSSoftComponentSetting& setting, std::string& problem) {
  if (!KROSettingsFile::Check(entry,
                              {{"module", Kind::kNonEmptyText},
                               {"class", Kind::kNonEmptyText},
                               {"properties", Kind::kObject}},
                              where, problem)) {
    return false;
  }
  // Both keys must be known to exist before the reads below, because operator[] on a const JSON
  // object has undefined behaviour for a missing key.
  for (const char* key : {"module", "class"}) {
    if (!entry.contains(key)) {
      problem = KROSettingsFile::Problem(where, key, "is missing; expected a text");
      return false;
    }
  }
  setting.module = entry["module"].get<std::string>();
  setting.className = entry["class"].get<std::string>();
  const auto properties = entry.find("properties");
  if (properties == entry.end()) return true;
  for (const auto& [key, value] : properties->items()) {
    // Numbers and booleans are not converted: {"a": "1"} is accepted, {"a": 1} refuses the entry
    // and with it the whole file.
    if (!value.is_string()) {
      problem = KROSettingsFile::Problem(where + ": \"properties\"", key, "is not a text");
      return false;
    }
    setting.properties.Put(KROUnicodeString(key), KROUnicodeString(value.get<std::string>()));
  }
  return true;
}

}  // namespace

HRESULT KROVVSVaultSettings::ReadSoftComponents(std::vector<KROVVSSoftComponentSetting>& components,
                                                std::vector<std::string>& problems) {
  try {
    components.clear();
    const std::string directory = KROSettingRepository::SettingsDirectory();
    if (directory.empty()) {
      components.push_back(HostDefault());
      return S_OK;
    }
    const std::string file = directory + "/Vault.json";
    KROSettingsFile::Content content;
    std::string problem;
    const HRESULT read = KROSettingsFile::Read(file, content, problem);
    // Returned without a problem text, unlike the other read failures.
    if (read == E_OUTOFMEMORY) return read;
    if (FAILED(read) || !KROSettingsFile::Check(content.object, {{"softComponents", Kind::kArray}},
                                                file, problem)) {
      problems.push_back(problem);
      return E_FAIL;
    }
    const auto list = content.object.find("softComponents");
    // Only an absent array brings the default. An empty one is taken as written and gives S_OK
    // with no components, which leaves the default out.
    if (list == content.object.end()) {
      components.push_back(HostDefault());
      return S_OK;
    }
    std::vector<KROVVSSoftComponentSetting> read_components;
    for (std::size_t i = 0; i < list->size(); ++i) {
      KROVVSSoftComponentSetting setting;
      // Messages count entries from 1, so the element at i = 0 is reported as entry 1.
      if (!ReadEntry((*list)[i], file + ": soft component entry " + std::to_string(i + 1), setting,
                     problem)) {
        problems.push_back(problem);
        return E_FAIL;
      }
      read_components.push_back(std::move(setting));
    }
    components = std::move(read_components);
    return S_OK;
  } catch (const std::bad_alloc&) {
    components.clear();
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    // The JSON library's exceptions derive from std::exception and end here. So does
    // std::bad_alloc, which is why its handler has to stand first.
    components.clear();
    problems.push_back("invalid vault settings");
    return E_FAIL;
  }
}
