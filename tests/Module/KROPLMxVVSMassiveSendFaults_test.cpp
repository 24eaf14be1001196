// A massive send against a store that fails on cue (the fault store): what reaches the
// store, what the transaction records and what the caller hears.
#include "../BulkUpload/SendTestSupport.h"

namespace {

using namespace send_test;

using Writes = std::vector<std::pair<std::string, std::string>>;

// One way for NorthStore to fail, and what must survive it.
struct FaultCase {
  const char* label;
  const char* fault;      // of NorthStore, which receives a, b, c in that order
  std::vector<int> kept;  // which of them North holds afterwards (0 = a)
};

// GoogleTest finds this overload by argument type and shows the label where it would otherwise
// print the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class MassiveSendFaults : public testing::TestWithParam<FaultCase> {};

// Sends a, b and c to the failing store and one stream to a store without a fault. The outcome is
// then compared in four places: the stored streams, the receipt, the errors given to the observer
// and the source files.
TEST_P(MassiveSendFaults, TheStoreHoldsAndTheReceiptNamesExactlyTheStreamsThatWentIn) {
  const FaultCase& c = GetParam();
  StoreSandbox sandbox{{{"NorthStore", false, c.fault}, {"SouthStore"}}};
  const std::vector<std::string> contents = {Pattern(70000, 1), Pattern(3000, 2),
                                             Pattern(150000, 3)};
  std::vector<KROVVSUrl> north;
  Request request;
  for (int i = 0; i < 3; ++i) {
    north.push_back(
        sandbox.TargetIn("NorthStore", "bin", std::string(1, static_cast<char>('a' + i))));
    request.Add(sandbox.Source("n" + std::to_string(i), contents[i]), north.back());
  }
  const KROVVSUrl south = sandbox.TargetIn("SouthStore", "txt", "s");
  request.Add(sandbox.Source("s", "south bytes"), south);
  RecordingTransaction transaction(KROVVSTransaction::SAVE);
  RecordingObserver observer;

  const HRESULT hr = request.Send(*MakeSend(&transaction), observer);

  const std::string url = sandbox.ActionUrl("NorthStore").str();
  // Without this check a fault that was not triggered could go unnoticed as the cause of a wrong
  // result.
  EXPECT_GE(kro_test::FaultStore::Tripped(url), 1) << "the fault was reached";
  // One failed stream is enough to fail the whole send, even though the others were stored.
  EXPECT_TRUE(FAILED(hr));
  std::vector<std::pair<KROVVSUrl, std::string>> kept;
  std::vector<std::string> keptNames;
  for (int i = 0; i < 3; ++i) {
    const bool stored = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
    if (stored) {
      EXPECT_TRUE(sandbox.Holds("NorthStore", north[i], contents[i])) << i;
      kept.emplace_back(north[i], contents[i]);
      keptNames.push_back(MarshalledName(north[i]).str());
    } else {
      EXPECT_FALSE(sandbox.Stored("NorthStore", north[i]))
          << "nothing partial under the name of " << i;
    }
    EXPECT_EQ(contents[i], ReadWholeFile(sandbox.Root() / "sources" / ("n" + std::to_string(i))))
        << "the source is kept";
  }
  // Both lists are sorted because the order in which the store lists its names does not matter
  // here. Comparing whole lists also catches an extra name that the loop above did not ask for.
  std::sort(keptNames.begin(), keptNames.end());
  std::vector<std::string> names = sandbox.StreamNames("NorthStore");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(keptNames, names);
  EXPECT_TRUE(sandbox.Holds("SouthStore", south, "south bytes"))
      << "the other store is not stopped";

  // North's receipt lists exactly what it holds.
  std::string receipt;
  // The receipt is found by the store's URL in its value, not by key. The closing ";" keeps the
  // URL from matching a longer one that starts the same way. If no value matches, receipt stays
  // empty.
  for (const auto& [key, value] : transaction.writes) {
    if (value.find("store=" + url + ";") != std::string::npos) receipt = value;
  }
  if (kept.empty()) {
    EXPECT_EQ("", receipt);
  } else {
    std::string list = "VVSurls=[";
    // The separator goes before every entry but the first, so kept {0, 2} gives the texts of a and
    // c with one "|" between them.
    for (std::size_t i = 0; i < kept.size(); ++i) list += (i ? "|" : "") + Text(kept[i].first);
    EXPECT_EQ(sandbox.Receipt("NorthStore", kept, "streams") + list + "]", receipt);
  }
  // Each failed stream is reported with its store and its name, and a stream cut while
  // it was sent with the reason its store gave.
  ASSERT_EQ(3 - c.kept.size(), observer.errors.size());
  // The index into errors moves on only for a failed stream, so errors are expected in request
  // order. With kept {0, 2}, i = 1 reads errors[0].
  for (int i = 0, reported = 0; i < 3; ++i) {
    if (std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end()) continue;
    const std::string& error = observer.errors[reported++];
    EXPECT_NE(std::string::npos, error.find(url)) << error;
    EXPECT_NE(std::string::npos, error.find(MarshalledName(north[i]).str())) << error;
    // The prefix covers both write cases, with and without "after=1000".
    if (std::string_view(c.fault).starts_with("fail=write")) {
      EXPECT_NE(std::string::npos,
                error.find(kro_test::FaultStore::WriteFaultReason(MarshalledName(north[i]).str())))
          << error;
    }
  }
}

// A fault on one stream costs that stream alone, so the streams after it still go in: failing the
// second keeps {0, 2}. A failed batch loses all three, and then no receipt is expected for the
// store.
INSTANTIATE_TEST_SUITE_P(
    Faults, MassiveSendFaults,
    testing::Values(FaultCase{"SecondStreamCannotStart", "fail=put&at=2", {0, 2}},
                    FaultCase{"SecondStreamFindsTheDiskFull", "fail=write&at=2", {0, 2}},
                    FaultCase{
                        "SecondStreamDiesAfterItsFirstBytes", "fail=write&at=2&after=1000", {0, 2}},
                    FaultCase{"ThirdStreamFailsItsCommit", "fail=commit&at=3", {0, 1}},
                    FaultCase{"TheBatchCannotBeMadeDurable", "fail=batch", {}}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.label); });

}  // namespace
