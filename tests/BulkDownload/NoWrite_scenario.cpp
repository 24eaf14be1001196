// With "PCSNOFWRITE" set (this program starts with it), ordinary stores are received
// into the null sink: nothing is written and nothing is extracted, while large files
// still arrive.
#include "DownloadTestSupport.h"

namespace {

using namespace download_test;

class NoWrite : public testing::TestWithParam<bool> {};

TEST_P(NoWrite, OrdinaryStreamsAreReceivedAndDropped) {
  UploadedStores stores;
  stores.sandbox.Set("KRO_ZUB_COMPRESS_CHECKOUT", GetParam() ? "true" : "false");
  Request request = stores.Download();
  TraceCapture trace;
  EXPECT_HR(S_OK, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  for (const Item& item : stores.items) {
    if (item.store == "ArchiveStore")
      EXPECT_EQ(item.content, ReadWholeFile(item.local));
    else
      EXPECT_FALSE(fs::exists(item.local)) << item.local;
  }
  EXPECT_TRUE(ArchivesLeft().empty());
  const std::string text = trace.Text();
  EXPECT_EQ(0, Occurrences(text, "MassiveCopy ZIP extract OK"));
  EXPECT_EQ(3, Occurrences(text, "got 0  file(s) to unzip\n"));
  EXPECT_EQ(GetParam() ? 2 : 0, Occurrences(text, "KROPLMxVVSMassiveCopy compression value:1 \n"));
}

INSTANTIATE_TEST_SUITE_P(Compression, NoWrite, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "Compressed" : "Plain";
                         });

}  // namespace
