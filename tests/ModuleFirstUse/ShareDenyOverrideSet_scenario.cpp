// The share-deny override, set when the process first asks.
#include "FirstUseSupport.h"
#include "KROVVSURLInputStreamSource.h"

namespace {

TEST(ShareDenyOverrideSetAtFirstUse, KeepsTheModeForTheWholeProcess) {
  first_use::LocalFiles files(2);
  KROVVSURLInputStreamSource source(files.Urls(), files.Targets(), {});
  {
    kro_test::ScopedEnv set("KROVVSURL_KEEP_INPUT_SHARE_DENY", std::string(""));  // any value
    EXPECT_TRUE(source.keepShareDeny());
  }
  // Remembered: unsetting the variable later changes nothing.
  kro_test::ScopedEnv unset("KROVVSURL_KEEP_INPUT_SHARE_DENY", std::nullopt);
  EXPECT_TRUE(source.keepShareDeny());
  EXPECT_TRUE(KROVVSURLInputStreamSource(files.Urls(), files.Targets(), {}).keepShareDeny());
}

}  // namespace
