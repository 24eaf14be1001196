// With "NOVVSURLSETATIMPORT" set, an IMPORT transaction's receipts carry no URL list
// while a SAVE transaction's still do (the program starts with it set).
#include "TwoStoresOneOfLargeFiles.h"

namespace {

using namespace send_test;

struct TypeCase {
  const char* name;
  int type;
  bool withLists;
};

class NoUrlSetAtImport : public testing::TestWithParam<TypeCase> {};

TEST_P(NoUrlSetAtImport, OnlySaveReceiptsCarryTheList) {
  ASSERT_NE(nullptr, std::getenv("NOVVSURLSETATIMPORT"));
  TwoStoresOneOfLargeFiles example;
  RecordingTransaction transaction(GetParam().type);
  RecordingObserver observer;
  EXPECT_HR(S_OK, example.request.Send(*MakeSend(&transaction), observer));
  EXPECT_EQ(example.Writes(GetParam().withLists), transaction.writes);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoUrlSetAtImport,
                         testing::Values(TypeCase{"Import", KROVVSTransaction::IMPORT, false},
                                         TypeCase{"Save", KROVVSTransaction::SAVE, true}),
                         [](const testing::TestParamInfo<TypeCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
