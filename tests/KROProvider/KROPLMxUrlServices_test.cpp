#include <fstream>

#include "KROPLMxGetVVSURLPathService.h"
#include "KROPLMxStreamSizeService.h"
#include "KROTestSupport.h"

namespace {

struct Fixture : testing::Test {
  kro_test::TempDir dir;
  KROVVSUrl present = KROVVSUrl::FromFilePath(KROUnicodeString((dir.path() / "a.bin").string()));
  KROVVSUrl absent = KROVVSUrl::FromFilePath(KROUnicodeString((dir.path() / "none").string()));
  KROVVSUrl vault{"zub", "", "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'a',1,1,'k','m')"};
  void SetUp() override { std::ofstream(dir.path() / "a.bin") << "12345"; }
};

TEST_F(Fixture, PathServiceAnswersFileUrlsAndLeavesOthersEmpty) {
  KROListPtrKROVVSUrl urls;
  urls.Append(&present);
  urls.Append(&absent);
  urls.Append(&vault);
  KROListValKROUnicodeString paths(3), locations(3);
  KROListValInt flags(3);
  paths.Append(KROUnicodeString("stale"));
  ASSERT_HR(S_OK, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
  ASSERT_EQ(3, paths.Size());
  EXPECT_EQ(present.GetBody(), paths[1]);
  EXPECT_EQ("file", locations[1].str());
  EXPECT_EQ(1, flags[1]);
  EXPECT_EQ(0, flags[2]);
  EXPECT_TRUE(paths[3].IsEmpty());
  EXPECT_TRUE(locations[3].IsEmpty());
  EXPECT_EQ(0, flags[3]);
}

TEST_F(Fixture, PathServiceRefusesNullEntries) {
  KROListPtrKROVVSUrl urls;
  urls.Append(nullptr);
  KROListValKROUnicodeString paths, locations;
  KROListValInt flags;
  EXPECT_HR(E_INVALIDARG, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
}

TEST_F(Fixture, SizeServiceGivesSizesAndFailsWhenOneIsUnknown) {
  KROListPtrKROVVSUrl urls;
  urls.Append(&present);
  KROListVal<std::int64_t> sizes;
  ASSERT_HR(S_OK, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  ASSERT_EQ(1, sizes.Size());
  EXPECT_EQ(5, sizes[1]);

  urls.Append(&absent);
  urls.Append(&vault);
  EXPECT_HR(E_FAIL, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  ASSERT_EQ(3, sizes.Size());
  EXPECT_EQ(5, sizes[1]);
  EXPECT_EQ(-1, sizes[2]);
  EXPECT_EQ(-1, sizes[3]);
  EXPECT_HR(E_INVALIDARG, KROPLMxStreamSizeService::GetStreamSize(urls, nullptr));
}

}  // namespace
