// Fuzzes the provider's store catalog read from Stores.json: a catalog that loads holds
// only valid, distinct, servable stores; one that does not load leaves the caller's list
// alone and says why without quoting a secret; placement picks a store of the URL's
// kind. Input: the content of Stores.json.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "KROFuzzSupport.h"
#include "KROPLMxStoreCatalog.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBStoreService.h"

namespace {

// The secrets the file holds that the error text could only hold by quoting them: long
// enough to be told apart, written once in the file, and no part of the file's path.
std::vector<std::string> QuotableSecrets(const std::string& content, const std::string& file) {
  std::vector<std::string> secrets;
  const nlohmann::json settings =
      nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object()) return secrets;
  const auto stores = settings.find("stores");
  if (stores == settings.end() || !stores->is_array()) return secrets;
  for (const auto& entry : *stores) {
    if (!entry.is_object()) continue;
    const auto secret = entry.find("secret");
    if (secret == entry.end() || !secret->is_string()) continue;
    const std::string& text = secret->get_ref<const std::string&>();
    const std::size_t first = content.find(text);
    if (text.size() >= 8 && first != std::string::npos &&
        content.find(text, first + 1) == std::string::npos &&
        file.find(text) == std::string::npos) {
      secrets.push_back(text);
    }
  }
  return secrets;
}

void CheckLoaded(const std::vector<KROPLMxStore>& stores) {
  KRO_FUZZ_CHECK(!stores.empty());
  std::set<std::string> names;
  for (const KROPLMxStore& store : stores) {
    KRO_FUZZ_CHECK(KROZUBStoreSecrets::IsValidStoreName(store.name));
    KRO_FUZZ_CHECK(names.insert(store.name.str()).second);
    std::unique_ptr<KROZUBStoreService> service;
    KRO_FUZZ_CHECK(KROZUBStoreService::Open(store.actionUrl, service) == S_OK);
  }
}

void CheckPlacement(const std::vector<KROPLMxStore>& stores, const std::string& body) {
  for (const bool largeFile : {false, true}) {
    const KROVVSUrl url("zub", KROOmxKeyString(), KROUnicodeString(body));
    const KROPLMxStore* chosen = nullptr;
    const HRESULT hr = KROPLMxStoreCatalog::StoreOf(stores, url, largeFile, chosen);
    bool any = false;
    for (const KROPLMxStore& store : stores) any = any || store.largeFile == largeFile;
    if (!any) {
      KRO_FUZZ_CHECK(hr == E_FAIL && chosen == nullptr);
      continue;
    }
    KRO_FUZZ_CHECK(hr == S_OK && chosen != nullptr && chosen->largeFile == largeFile);
    KRO_FUZZ_CHECK(chosen >= stores.data() && chosen < stores.data() + stores.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    const auto settings = kro_fuzz::PrivateDir() / "settings";
    const auto storeData = kro_fuzz::PrivateDir() / "data";
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(storeData);
    ::setenv("KRO_SETTINGS_DIR", settings.c_str(), 1);
    ::setenv("KRO_DATA_DIR", storeData.c_str(), 1);
    return true;
  }();
  (void)ready;

  const std::string content = kro_fuzz::Text(data, size);
  const std::string file = (kro_fuzz::PrivateDir() / "settings" / "Stores.json").string();
  kro_fuzz::WriteFile(file, content);

  std::vector<KROPLMxStore> stores(1);
  stores[0].name = "Sentinel";
  KROUnicodeString error;
  const HRESULT hr = KROPLMxStoreCatalog::Load(stores, error);
  if (SUCCEEDED(hr)) {
    KRO_FUZZ_CHECK(hr == S_OK);
    CheckLoaded(stores);
    CheckPlacement(stores, content.substr(0, 64));
    return 0;
  }
  KRO_FUZZ_CHECK(stores.size() == 1 && stores[0].name.str() == "Sentinel");
  KRO_FUZZ_CHECK(!error.IsEmpty());
  for (const std::string& secret : QuotableSecrets(content, file)) {
    KRO_FUZZ_CHECK(error.str().find(secret) == std::string::npos);
  }
  return 0;
}
