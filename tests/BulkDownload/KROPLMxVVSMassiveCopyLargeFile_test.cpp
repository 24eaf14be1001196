// The checkout of large-file stores: one target directory per store, taken from the
// first target, and the pairs that cannot be prepared left out.
#include "DownloadTestSupport.h"

namespace {

using namespace download_test;
using kro_test::StdoutCapture;

// A large-file URL under the given working root (nothing is written).
KROVVSUrl LargeFileTargetUnder(const fs::path& workingRoot, const std::string& relative) {
  const std::string work = workingRoot.string();
  const std::string staging = bulk_test::LargeFileArea::Staging().string();
  return KROVVSUrl(
      "largefile", "",
      ("LFInfo(" + work + "," + staging + "," + work + "," + staging + "," + relative + ")")
          .c_str());
}

class LargeFileCheckout : public testing::Test {
 protected:
  UploadedStores stores;
  const Item& first = stores.items[4];
  const Item& second = stores.items[5];
};

TEST_F(LargeFileCheckout, AFileWhereTheTargetDirectoryShouldBeStopsTheStore) {
  const fs::path notADirectory = stores.sandbox.Root() / "plain-file";
  WriteWholeFile(notADirectory, "not a directory");
  Request request;
  request.Add(first.vault, LargeFileTargetUnder(notADirectory, "a.bin"));
  request.Add(second.vault, second.target);
  StdoutCapture out;
  EXPECT_HR(-1, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  const std::string printed = out.Take();
  EXPECT_EQ(std::string::npos, printed.find("Checkout failed")) << "no checkout was made";
  EXPECT_EQ("not a directory", ReadWholeFile(notADirectory));
  EXPECT_FALSE(fs::exists(second.local));
}

TEST_F(LargeFileCheckout, ATargetUnderAnotherRootRefusesTheStore) {
  TempDir otherRoot;
  Request request;
  request.Add(first.vault, first.target);
  request.Add(second.vault, LargeFileTargetUnder(otherRoot.path(), "b.bin"));
  StdoutCapture out;
  EXPECT_HR(E_INVALIDARG, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  const std::string printed = out.Take();
  EXPECT_NE(std::string::npos,
            printed.find("KROPLMxVVSMassiveCopy::Copy Target directory not equal. Return" +
                         Backslashed(bulk_test::LargeFileArea::Work().string()) +
                         " Expected:" + Backslashed(otherRoot.str()) + "\n"))
      << printed;
  EXPECT_FALSE(fs::exists(first.local)) << "nothing of the store is fetched";
  EXPECT_FALSE(fs::exists(otherRoot.path() / "b.bin"));
}

TEST_F(LargeFileCheckout, PairsThatCannotBePreparedAreLeftOut) {
  Request request;
  // A source without a descriptor has no format; a target without a complete token
  // cannot be resolved (it still counts as large-file: it holds "LFInfo(").
  KROVVSUrl noFormat("zub", "", "(0123456789ABCDEF0123456789ABCDEF)");
  request.Add(first.vault, first.target);
  request.Add(noFormat, LargeFileTargetUnder(bulk_test::LargeFileArea::Work(), "down/x.bin"));
  request.Add(second.vault, KROVVSUrl("largefile", "", "LFInfo(broken"));
  TraceCapture trace;
  // The others' files did not arrive: the first left out gives the result.
  EXPECT_HR(E_INVALIDARG, CopyFromComponent()->Copy(request.from, request.to, nullptr, 1));
  EXPECT_EQ(first.content, ReadWholeFile(first.local));
  EXPECT_TRUE(InOrder(trace.Text(), {"KROPLMxVVSMassiveCopy::Copy Calling CheckoutLargeFile. "
                                     "TargetFileName:down\\"}));
  EXPECT_EQ(1, Occurrences(trace.Text(), "Calling CheckoutLargeFile."));
}

TEST_F(LargeFileCheckout, AStoreWithNoUsablePairStillCallsTheCheckout) {
  Request request;
  request.Add(first.vault, KROVVSUrl("largefile", "", "LFInfo(broken"));
  StdoutCapture out;
  const HRESULT result = CopyFromComponent()->Copy(request.from, request.to, nullptr, 1);
  const std::string printed = out.Take();
  // Without a target directory the client refuses the call: it was made.
  EXPECT_TRUE(FAILED(result));
  EXPECT_NE(std::string::npos,
            printed.find("KROPLMxVVSMassiveCopy::HandleLargeFileTransfer Checkout failed\n"))
      << printed;
}

}  // namespace
