// Loading plug-ins by name: search order, refused names, loading twice.
#include <dlfcn.h>

#include <filesystem>

#include "KROTestPluginFixture.h"

namespace {

using kro_test::TestPlugin;

class Loading : public TestPlugin {};

TEST_F(Loading, LoadingAgainSucceedsWithoutRunningTheTableAgain) {
  const int runs = TableRuns();
  EXPECT_EQ(5, runs);
  EXPECT_HR(S_OK, KROObjectModeler::LoadModule("KROTestPlugin"));
  EXPECT_EQ(runs, TableRuns());
  EXPECT_TRUE(Create<KROITestNaming>(IID_KROITestNaming));
}

TEST_F(Loading, AMissingModuleFailsWithTheReason) {
  EXPECT_HR(E_FAIL, KROObjectModeler::LoadModule("KRONoSuchModule"));
  EXPECT_THAT(KROObjectModeler::LastLoadError(), testing::HasSubstr("KRONoSuchModule"));
  EXPECT_HR(S_OK, KROObjectModeler::LoadModule("KROTestPlugin"));
}

TEST_F(Loading, ModulesAreFoundInTheDirectoriesOfKRO_MODULE_PATH) {
  kro_test::TempDir dir;
  const std::filesystem::path plugin = KRO_TEST_PLUGIN_FILE;
  const std::filesystem::path copy = dir.path() / "libKROTestPluginCopy.so";
  std::filesystem::copy_file(plugin, copy);
  kro_test::ScopedEnv path("KRO_MODULE_PATH", "/nonexistent-kro-dir::" + dir.str());

  ASSERT_HR(S_OK, KROObjectModeler::LoadModule("KROTestPluginCopy"))
      << KROObjectModeler::LastLoadError();
  void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, handle);
  // The copy carries the same module name, whose table has run already.
  auto copyRuns = reinterpret_cast<int (*)()>(::dlsym(handle, "KROTestPlugin_TableRuns"));
  ASSERT_NE(nullptr, copyRuns);
  EXPECT_EQ(0, copyRuns());
  ::dlclose(handle);
}

// A module already in the process though not loaded by name, as in a host that links
// it, is not loaded again from another folder of the search path: one copy only.
TEST(LoadingAModuleInTheProcess, LoadsNoSecondCopy) {
  ASSERT_NE(nullptr, ::dlopen(KRO_TEST_PLUGIN_FILE, RTLD_NOW | RTLD_GLOBAL)) << ::dlerror();
  kro_test::TempDir dir;
  const std::filesystem::path copy = dir.path() / "libKROTestPlugin.so";
  std::filesystem::copy_file(KRO_TEST_PLUGIN_FILE, copy);
  kro_test::ScopedEnv path("KRO_MODULE_PATH", dir.str());

  EXPECT_HR(S_OK, KROObjectModeler::LoadModule("KROTestPlugin"));
  EXPECT_EQ(nullptr, ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

class RefusedNames : public TestPlugin, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedNames, AreNeverLoaded) {
  EXPECT_HR(E_INVALIDARG, KROObjectModeler::LoadModule(GetParam()));
  EXPECT_THAT(KROObjectModeler::LastLoadError(), testing::HasSubstr("refused"));
}

INSTANTIATE_TEST_SUITE_P(PathsAndEmpty, RefusedNames,
                         testing::Values(nullptr, "", "../lib/KROTestPlugin", "lib/KROTestPlugin",
                                         "/tmp/KROTestPlugin", "..", "KRO..TestPlugin"));

}  // namespace
