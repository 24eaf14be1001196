// Where the embedded stores live: the data folder and their action URLs.
#include "KROZUBEmbeddedStores.h"

#include "KROZUBStoreTestSupport.h"

namespace {

using kro_test::ScopedEnv;

TEST(KROZUBEmbeddedStores, DataDirThenXdgThenHome) {
  ScopedEnv data("KRO_DATA_DIR", "/d/kro");
  ScopedEnv xdg("XDG_DATA_HOME", "/x");
  ScopedEnv home("HOME", "/h");
  EXPECT_EQ("/d/kro", KROZUBEmbeddedStores::DataDirectory());
  ScopedEnv noData("KRO_DATA_DIR", std::nullopt);
  EXPECT_EQ("/x/kro", KROZUBEmbeddedStores::DataDirectory());
  ScopedEnv noXdg("XDG_DATA_HOME", "");
  EXPECT_EQ("/h/.local/share/kro", KROZUBEmbeddedStores::DataDirectory());
  ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_EQ("", KROZUBEmbeddedStores::DataDirectory());
}

// A relative data folder would place the stores wherever the process happens to run.
TEST(KROZUBEmbeddedStores, ActionUrlsNeedAnAbsoluteDataFolder) {
  ScopedEnv data("KRO_DATA_DIR", "/d/kro");
  EXPECT_EQ("file:///d/kro/stores/LocalStore",
            KROZUBEmbeddedStores::ActionUrl(KROZUBEmbeddedStores::kStore));
  ScopedEnv relative("KRO_DATA_DIR", "d/kro");
  EXPECT_EQ("", KROZUBEmbeddedStores::ActionUrl(KROZUBEmbeddedStores::kStore));
}

}  // namespace
