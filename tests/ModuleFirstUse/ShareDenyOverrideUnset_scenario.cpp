// The share-deny override, unset when the process first asks.
#include "FirstUseSupport.h"
#include "KROVVSURLInputStreamSource.h"

namespace {

TEST(ShareDenyOverrideUnsetAtFirstUse, SettingItLaterChangesNothing) {
  first_use::LocalFiles files(2);
  KROVVSURLInputStreamSource source(files.Urls(), files.Targets(), {});
  {
    kro_test::ScopedEnv unset("KROVVSURL_KEEP_INPUT_SHARE_DENY", std::nullopt);
    EXPECT_FALSE(source.keepShareDeny());
  }
  // By now the answer has been fixed by the first call, made while the variable was unset, so even
  // a non-empty value must leave it false.
  kro_test::ScopedEnv set("KROVVSURL_KEEP_INPUT_SHARE_DENY", std::string("1"));
  EXPECT_FALSE(source.keepShareDeny());
}

}  // namespace
