// The host default without configuration: the real plug-in, loaded by name.
#include "VaultDispatchFixture.h"

namespace vault_dispatch {
namespace {

// A null parameter stands for no settings file; any other is the text written into it.
class HostDefault : public VaultDispatchTest, public testing::WithParamInterface<const char*> {};

TEST_P(HostDefault, ServesZubUrlsThroughTheRealPlugin) {
  if (GetParam() == nullptr) {
    RemoveVaultSettings();
  } else {
    WriteVaultSettings(GetParam());
  }
  KROVVSURLConnection connection;
  const KROVVSUrl url =
      Url("zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note',12,7,'k','main')");
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr))
      << KROVVSUrlAndStreamManager::LastError();
  // A successful open through the default must also leave no error text behind, since neither a
  // missing file nor an empty object counts as a fault.
  EXPECT_EQ("", KROVVSUrlAndStreamManager::LastError());
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
  ASSERT_NE(nullptr, lockBytes);
  // GetILockBytes2 hands out a reference that the caller has to release.
  lockBytes->Release();
  EXPECT_TRUE(_probe->InitCalls().empty()) << "the test plug-in is not the default";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostDefault, testing::Values(nullptr, "{}"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           // A null pointer converts to false and so picks "no_settings_file".
                           return std::string(param.param ? "settings_without_components"
                                                          : "no_settings_file");
                         });

}  // namespace
}  // namespace vault_dispatch
