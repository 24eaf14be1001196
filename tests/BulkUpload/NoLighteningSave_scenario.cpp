// With "NO_LighteningSave" set when the module is loaded, receipts are the client's
// texts alone, whatever the transaction (the program starts with it set).
#include "TwoStoresOneOfLargeFiles.h"

namespace {

using namespace send_test;

class NoLighteningSave : public testing::TestWithParam<int> {};

TEST_P(NoLighteningSave, ReceiptsCarryNoUrlList) {
  ASSERT_NE(nullptr, std::getenv("NO_LighteningSave"));
  TwoStoresOneOfLargeFiles example;
  RecordingTransaction transaction(GetParam());
  RecordingObserver observer;
  EXPECT_HR(S_OK, example.request.Send(*MakeSend(&transaction), observer));
  EXPECT_EQ(example.Writes(false), transaction.writes);
  EXPECT_TRUE(example.sandbox.Holds("AlphaStore", example.u1, example.a));
  EXPECT_TRUE(example.sandbox.Holds("BetaStore", example.u3, example.c));
}

INSTANTIATE_TEST_SUITE_P(Types, NoLighteningSave,
                         testing::Values(KROVVSTransaction::SAVE, KROVVSTransaction::IMPORT),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(p.param == KROVVSTransaction::SAVE ? "Save"
                                                                                 : "Import");
                         });

}  // namespace
