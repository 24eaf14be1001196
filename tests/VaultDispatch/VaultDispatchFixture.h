// What the dispatch tests share: a settings directory of their own (with a Vault.json
// that configures no component, unless a test writes another), the test plug-in's
// probe, and a clean manager before and after each test.
#pragma once

#include <dlfcn.h>

#include <fstream>
#include <string>

#include "KROObjectModeler.h"
#include "KROTestSupport.h"
#include "KROTestVVSProbe.h"
#include "KROVVSUrlAndStreamManager.h"

namespace vault_dispatch {

inline constexpr const char* kPlugin = "KROTestVVSPlugin";
inline constexpr const char* kComponent = "KROTestVVSComponent";

class VaultDispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    KROVVSUrlAndStreamManager::UnregisterSoftComponents();
    WriteVaultSettings(R"({"softComponents": []})");
    ASSERT_HR(S_OK, KROObjectModeler::LoadModule(kPlugin)) << KROObjectModeler::LastLoadError();
    _probe = reinterpret_cast<KROTestVVSProbe* (*)()>(dlsym(RTLD_DEFAULT, "KROTestVVS_Probe"))();
    ASSERT_NE(nullptr, _probe);
    _probe->Reset();
  }
  void TearDown() override {
    KROVVSUrlAndStreamManager::UnregisterSoftComponents();
    if (_probe) {
      EXPECT_EQ(0, _probe->LiveComponents()) << "the manager kept a component it was told to drop";
      _probe->Reset();
    }
  }

  void WriteVaultSettings(const std::string& json) const {
    std::ofstream(_settings.path() / "Vault.json", std::ios::binary | std::ios::trunc) << json;
  }
  void RemoveVaultSettings() const { std::filesystem::remove(_settings.path() / "Vault.json"); }

  static HRESULT Register(KROVVSUnicodeStringHashtable properties = {}) {
    return KROVVSUrlAndStreamManager::RegisterSoftComponent(kPlugin, kComponent, properties);
  }
  static KROVVSUnicodeStringHashtable Properties(
      std::initializer_list<std::pair<const char*, const char*>> entries) {
    KROVVSUnicodeStringHashtable properties;
    for (const auto& [key, value] : entries) properties.Put(key, value);
    return properties;
  }
  static KROVVSUrl Url(const char* text) {
    KROVVSUrl url;
    EXPECT_HR(S_OK, url.FromString(text)) << text;
    return url;
  }
  // The label of the component that answered the last OpenConnection ("?" if none did).
  std::string LastOpenedBy() const {
    const auto calls = _probe->OpenCalls();
    return calls.empty() ? "?" : calls.back().label;
  }

  kro_test::TempDir _settings;
  kro_test::ScopedEnv _settingsDir{"KRO_SETTINGS_DIR", _settings.str()};
  KROTestVVSProbe* _probe = nullptr;
};

}  // namespace vault_dispatch
