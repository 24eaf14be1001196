// Without "KROTemp" (this program starts without it) a request fails before any store
// is looked up, after its first two traces.
#include "DownloadTestSupport.h"

namespace {

using namespace download_test;

TEST(NoTemp, EveryRequestFailsAndNothingMoves) {
  UploadedStores stores;
  TraceCapture trace;
  Request request = stores.Download();
  EXPECT_HR(E_FAIL, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  const KROOmxArray<KROVVSUrl> none;
  EXPECT_HR(E_FAIL, CopyFromComponent()->Copy(none, none, nullptr, 1));
  for (const Item& item : stores.items) EXPECT_FALSE(fs::exists(item.local)) << item.local;
  const std::string text = trace.Text();
  EXPECT_TRUE(InOrder(text, {"KROPLMxVVSMassiveCopy::Copy { \n",
                             "KROPLMxVVSMassiveCopy::Copy 6 VVSUrls to retrieve \n",
                             "KROPLMxVVSMassiveCopy::Copy { \n",
                             "KROPLMxVVSMassiveCopy::Copy 0 VVSUrls to retrieve \n"}));
  EXPECT_EQ(std::string::npos, text.find("SplitUrlListByType"));
  EXPECT_EQ(std::string::npos, text.find("GetTicketsForVVSUrls"));
}

}  // namespace
