// The values a massive send writes into its transaction: their keys, their order, the
// store numbering, and the marshalled URL list that receipts carry for SAVE and IMPORT
// transactions. Ordinary local stores; the large-file form and the two environment
// switches are tested in tests/BulkUpload.
#include "../BulkUpload/SendTestSupport.h"

namespace {

using namespace send_test;

using Writes = std::vector<std::pair<std::string, std::string>>;

class MassiveSendReceipts : public testing::Test {
 protected:
  // Only the presence of a variable counts, so one set to an empty value skips the tests too. A
  // skip in SetUp keeps the test body from running.
  void SetUp() override {
    // Read once per process: a test run with it set would see other receipts.
    if (std::getenv("NOVVSURLSETATIMPORT") || std::getenv("NO_LighteningSave"))
      GTEST_SKIP() << "needs NOVVSURLSETATIMPORT and NO_LighteningSave unset";
  }

  // Built afresh for each test, so streams stored by one test are not there for the next.
  StoreSandbox sandbox{{{"NorthStore"}, {"SouthStore"}}};
  RecordingObserver observer;
};

// A transaction type and whether its receipts must end with the URL list.
struct TypeCase {
  const char* name;
  int type;
  bool withList;
};

// Takes the parameter interface alone, because the fixture already derives from testing::Test and
// TestWithParam would bring in that base a second time.
class MassiveSendReceiptsByType : public MassiveSendReceipts,
                                  public testing::WithParamInterface<TypeCase> {};

TEST_P(MassiveSendReceiptsByType, ListFollowsTheClientsReceiptForSaveAndImportOnly) {
  const TypeCase& c = GetParam();
  // Request order a, c, b: the store items keep it, so North lists a then b.
  const KROVVSUrl a = sandbox.TargetIn("NorthStore", "bin", "a");
  const KROVVSUrl b = sandbox.TargetIn("NorthStore", "pdf", "b");
  // Added to the request between a and b, so North's streams are not adjacent there and have to be
  // gathered by store.
  const KROVVSUrl c2 = sandbox.TargetIn("SouthStore", "txt", "c");
  Request request;
  request.Add(sandbox.Source("a", "AAAA"), a);
  request.Add(sandbox.Source("c", "C"), c2);
  request.Add(sandbox.Source("b", "BB"), b);
  RecordingTransaction transaction(c.type);
  // Has to exist before the send, whose trace is read further down.
  TraceCapture trace;
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));

  const std::string north = sandbox.Receipt("NorthStore", {{a, "AAAA"}, {b, "BB"}}, "streams");
  const std::string south = sandbox.Receipt("SouthStore", {{c2, "C"}}, "streams");
  // The list follows the receipt directly, with no separator. For the other types nothing at all
  // is added, not even an empty "VVSurls=[]".
  const std::string northList = c.withList ? "VVSurls=[" + Text(a) + "|" + Text(b) + "]" : "";
  const std::string southList = c.withList ? "VVSurls=[" + Text(c2) + "]" : "";
  // The whole sequence is compared: first the number of stores, then name and receipt for each
  // store, numbered from 1. A further or reordered write fails the test.
  EXPECT_EQ((Writes{{"store_number", "2"},
                    {"store_1_name", "NorthStore"},
                    {"store_1_receipt", north + northList},
                    {"store_2_name", "SouthStore"},
                    {"store_2_receipt", south + southList}}),
            transaction.writes);
  // The rows with types 3 and 0 both reach the last text.
  const char* typeTrace = c.type == 1   ? "Transaction type: SAVE"
                          : c.type == 2 ? "Transaction type: IMPORT"
                                        : "Transaction type: neither a SAVE nor an IMPORT";
  // The OK line is listed twice because the request involves two stores.
  EXPECT_TRUE(InOrder(trace.Text(),
                      {typeTrace, "KROPLMxVVSMassiveSend::_fillVVSTransaction VVSTransaction OK\n ",
                       "KROPLMxVVSMassiveSend::_fillVVSTransaction VVSTransaction OK\n "}));
}

INSTANTIATE_TEST_SUITE_P(Rows, MassiveSendReceiptsByType,
                         testing::Values(TypeCase{"Save", KROVVSTransaction::SAVE, true},
                                         TypeCase{"Import", KROVVSTransaction::IMPORT, true},
                                         TypeCase{"OtherType", 3, false},
                                         TypeCase{"NoType", 0, false}),
                         [](const testing::TestParamInfo<TypeCase>& p) {
                           // The name becomes part of the test name, so it may hold only letters,
                           // digits and underscores.
                           return std::string(p.param.name);
                         });

// The stream name contains "|", "[" and "]", the same characters that frame and separate the list,
// and they must arrive unchanged.
TEST_F(MassiveSendReceipts, UrlTextsAreCopiedUnescaped) {
  const KROVVSUrl odd = sandbox.TargetIn("NorthStore", "bin", "x|y[z]");
  Request request;
  request.Add(sandbox.Source("odd", "odd"), odd);
  RecordingTransaction transaction(KROVVSTransaction::SAVE);
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  KROUnicodeString receipt;
  ASSERT_HR(S_OK, transaction.GetTransactionValue("store_1_receipt", receipt));
  const std::string expected = "VVSurls=[" + Text(odd) + "]";
  // Makes sure that the expected text itself still holds these characters. Otherwise the
  // comparison below would prove nothing about escaping.
  ASSERT_NE(std::string::npos, Text(odd).find("x|y[z]"));
  // The sizes are unsigned, so for a shorter receipt the subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(receipt.str().size(), expected.size());
  EXPECT_EQ(expected, receipt.str().substr(receipt.str().size() - expected.size()));
}

TEST_F(MassiveSendReceipts, StoreNumbersHaveNoLeadingZeros) {
  // Ten is the smallest number of stores that needs two digits.
  std::vector<StoreSpec> stores;
  for (int k = 1; k <= 10; ++k) stores.push_back({"Store" + std::to_string(k)});
  // A sandbox of its own, since the one in the fixture has just two stores.
  StoreSandbox ten(stores);
  Request request;
  for (int k = 1; k <= 10; ++k) {
    const std::string name = "Store" + std::to_string(k);
    request.Add(ten.Source(name, name), ten.TargetIn(name, "bin", name));
  }
  RecordingTransaction transaction(KROVVSTransaction::SAVE);
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  // One count plus a name and a receipt for each of ten stores makes 21. Store k has its name at
  // 2k - 1 and its receipt at 2k, so store 10 is at 19 and 20.
  ASSERT_EQ(21u, transaction.writes.size());
  EXPECT_EQ((std::pair<std::string, std::string>{"store_number", "10"}), transaction.writes[0]);
  EXPECT_EQ((std::pair<std::string, std::string>{"store_10_name", "Store10"}),
            transaction.writes[19]);
  EXPECT_EQ("store_10_receipt", transaction.writes[20].first);
  for (int k = 1; k <= 10; ++k) {
    const std::string name = "Store" + std::to_string(k);
    // The index runs from 1 to 10 like the store names, so to[k] is the target that was added for
    // store k.
    EXPECT_TRUE(ten.Holds(name, request.to[k], name));
  }
}

}  // namespace
