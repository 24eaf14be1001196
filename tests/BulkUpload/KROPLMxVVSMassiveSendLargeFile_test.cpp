// The large-file check-in of a massive send: what the large-file client is told about
// each file, what reaches the store, and the files it cannot describe.
#include "LargeFileSupport.h"

namespace {

using namespace send_test;

// Each test gets its own stores, observer and transaction, so the expected writes always start
// from an empty record. The working root, in contrast, is shared by the process, and files written
// there by one test are still there for the next.
class LargeFileCheckin : public testing::Test {
 protected:
  // One store of each kind, so the kind chosen for a file settles which store receives it.
  StoreSandbox sandbox{{{"VaultStore"}, {"BigStore", true}}};
  RecordingObserver observer;
  // The receipts expected below end with a VVSurls list; a SAVE transaction keeps that list even
  // where NOVVSURLSETATIMPORT drops it for an IMPORT.
  RecordingTransaction transaction{KROVVSTransaction::SAVE};
  // The traces show directories with "\" separators, so the root is converted once here for
  // comparison.
  const std::string work = Backslashed(bulk_test::LargeFileArea::Work().string());

  // Reads the receipt of the first store recorded. The number in the key follows the order of
  // recording, not the catalog: BigStore is second in the sandbox but is store_1 when it is sent
  // first.
  std::string Receipt() const {
    KROUnicodeString receipt;
    transaction.GetTransactionValue("store_1_receipt", receipt);
    return receipt.str();
  }
};

TEST_F(LargeFileCheckin, AStoreOfThreeFilesIsOneCallListingEachFileInOrder) {
  // A large, a small and an empty file; the empty one must still be listed, stored and counted in
  // the receipt.
  const std::string bytes[] = {Pattern(100000, 1), Pattern(10, 2), ""};
  const KROVVSUrl targets[] = {LargeFileTarget(PhysOid(0x101), "bin", "one"),
                               LargeFileTarget(PhysOid(0x102), "step", "two"),
                               LargeFileTarget(PhysOid(0x103), "txt", "three")};
  Request request;
  request.Add(LargeFile("parts/one.bin", bytes[0]), targets[0]);
  // A nested relative path, written with "/" here and expected as "parts\deep\two.step" in the
  // trace.
  request.Add(LargeFile("parts/deep/two.step", bytes[1]), targets[1]);
  request.Add(LargeFile("three.txt", bytes[2]), targets[2]);

  // Must be in place before the send, because it redirects the trace channel to its own file only
  // for its scope.
  TraceCapture trace;
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));

  for (int k = 0; k < 3; ++k) EXPECT_TRUE(sandbox.Holds("BigStore", targets[k], bytes[k]));
  // The source files stay where they are.
  EXPECT_EQ(bytes[0], ReadWholeFile(bulk_test::LargeFileArea::Work() / "parts/one.bin"));
  const std::string text = trace.Text();
  // Builds the whole record expected for one file, with the path relative to the working root and
  // the target's marshalled name. The spacing has to match the traced text exactly.
  const auto fileTrace = [](const std::string& path, const char* format, const KROVVSUrl& target) {
    return "KROPLMxVVSMassiveSend::Send Calling CheckintLargeFile1.                          "
           "TargetFileName:" +
           path + "\n TargetFileFormat:" + format +
           "\n LogicalFileNameHT:" + MarshalledName(target).str() + "\n";
  };
  // InOrder resumes after each match, so every file's record must follow its own loop line, and
  // the single client call must come after all three.
  EXPECT_TRUE(
      InOrder(text, {"KROPLMxVVSMassiveSend::Send SplitUrlListByOrigin ToUrlLargeFileList:3 "
                     "oToUrlWithoutLargeFileList:0\n",
                     "KROPLMxVVSMassiveSend::Send Calling Large File URL detected\n",
                     "KROPLMxVVSMassiveSend::Send Loop Largefile num:1 on 3 \n",
                     fileTrace("parts\\one.bin", "bin", targets[0]),
                     "KROPLMxVVSMassiveSend::Send Loop Largefile num:2 on 3 \n",
                     fileTrace("parts\\deep\\two.step", "step", targets[1]),
                     "KROPLMxVVSMassiveSend::Send Loop Largefile num:3 on 3 \n",
                     fileTrace("three.txt", "txt", targets[2]),
                     "KROPLMxVVSMassiveSend::Send Calling CheckintLargeFile2.                      "
                     "   ticket:(withheld)\n"
                     " curActionURL:" +
                         sandbox.ActionUrl("BigStore").str() + "\n TargetDirectory:" + work + " \n",
                     "MassiveSend --> Checkin OK for store BigStore \n"}));
  // InOrder would also accept a second client call further on, so the calls are counted
  // separately.
  EXPECT_EQ(1, Occurrences(text, "CheckintLargeFile2."));
  EXPECT_EQ(std::string::npos, text.find("compression value")) << "no regular check-in";
  // The client's text comes first, here with files=3 and bytes=100010 (100000 + 10 + 0), then the
  // protocol and the target URLs in request order, separated by "|".
  EXPECT_EQ(sandbox.Receipt(
                "BigStore",
                {{targets[0], bytes[0]}, {targets[1], bytes[1]}, {targets[2], bytes[2]}}, "files") +
                "Protocol=largefileVVSurls=[" + Text(targets[0]) + "|" + Text(targets[1]) + "|" +
                Text(targets[2]) + "]",
            Receipt());
  EXPECT_TRUE(observer.events.empty()) << "the large-file check-in has no monitor";
}

TEST_F(LargeFileCheckin, ATargetWithoutDescriptorIsListedWithAnEmptyFormat) {
  // Only the physical identifier is given, with no SDv1 part from which a format could be read.
  KROVVSUrl target("largefile", "", ("(" + PhysOid(0x201) + ")").c_str());
  Request request;
  request.Add(LargeFile("plain.dat", "plain"), target);
  XmlCapture xml;
  TraceCapture trace;
  // The unreadable format is recorded as an error in the XML trace, yet the send succeeds and the
  // file is stored.
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  EXPECT_TRUE(sandbox.Holds("BigStore", target, "plain"));
  EXPECT_TRUE(
      InOrder(trace.Text(), {"TargetFileName:plain.dat\n TargetFileFormat:\n LogicalFileNameHT:"}));
  EXPECT_TRUE(InOrder(xml.Text(), {"severity=\"Error\"",
                                   ">KROPLMxVVSMassiveSend::Send LargeFile "
                                   "GetFormatInfoFromVVSURL failed for Source URL=" +
                                       Text(target) + "</record>"}));
}

struct UnresolvedCase {
  const char* name;
  // Decides which file comes first in the request, and with it the target directory passed to the
  // client.
  bool unresolvedFirst;
  const char* targetDirectoryTrace;  // null: the area's working root
  bool goodStored;                   // the resolvable file still reaches the store
};

// Inherits the fixture as well as the parameter, so each row runs with fresh stores and a fresh
// transaction.
class LargeFileUnresolved : public LargeFileCheckin,
                            public testing::WithParamInterface<UnresolvedCase> {};

TEST_P(LargeFileUnresolved, IsStillListedWithEmptyPathsAndTheStoreFails) {
  const UnresolvedCase& c = GetParam();
  // Three fields and no closing parenthesis, where LargeFileUnder writes five fields and closes
  // them, so no full path can be obtained.
  const KROVVSUrl broken("largefile", "", "LFInfo(only,three,fields");
  const KROVVSUrl good = LargeFile("good.bin", "good");
  const KROVVSUrl brokenTarget = LargeFileTarget(PhysOid(0x301), "bin", "broken");
  const KROVVSUrl goodTarget = LargeFileTarget(PhysOid(0x302), "bin", "good");
  Request request;
  if (c.unresolvedFirst) request.Add(broken, brokenTarget);
  request.Add(good, goodTarget);
  if (!c.unresolvedFirst) request.Add(broken, brokenTarget);

  XmlCapture xml;
  TraceCapture trace;
  EXPECT_TRUE(FAILED(request.Send(*MakeSend(&transaction), observer)));
  EXPECT_FALSE(sandbox.Stored("BigStore", brokenTarget));
  EXPECT_TRUE(InOrder(xml.Text(),
                      {">KROPLMxVVSMassiveSend::Send LargeFile GetFullPath failed for Target URL=" +
                           Text(broken) + "</record>",
                       ">HandleLargeFileTransfer() has failed</record>"}));
  const std::string text = trace.Text();
  // The file name is empty, but the format and the marshalled name still come from the target,
  // which is intact.
  EXPECT_TRUE(InOrder(text, {"TargetFileName:\n TargetFileFormat:bin\n LogicalFileNameHT:" +
                             MarshalledName(brokenTarget).str() + "\n"}));
  // The target directory is traced before the failure, so the client was called. With the broken
  // file first the directory is empty; with the good file first it is the working root.
  EXPECT_TRUE(InOrder(
      text, {" TargetDirectory:" + (c.targetDirectoryTrace ? c.targetDirectoryTrace : work) + " \n",
             "KROPLMxVVSMassiveCopy::Send KROZUBClient::CheckinLargeFile failed "}));
  // What the store took is recorded, so the good file is not orphaned.
  std::vector<std::pair<std::string, std::string>> writes{{"store_number", "1"}};
  // store_number is written in both rows, even when nothing is stored. Name and receipt follow
  // only if the store took a file, and the receipt then covers the good file alone: files=1,
  // bytes=4.
  if (c.goodStored) {
    EXPECT_TRUE(sandbox.Holds("BigStore", goodTarget, "good"));
    writes.emplace_back("store_1_name", "BigStore");
    writes.emplace_back("store_1_receipt",
                        sandbox.Receipt("BigStore", {{goodTarget, "good"}}, "files") +
                            "Protocol=largefileVVSurls=[" + Text(goodTarget) + "]");
  } else {
    EXPECT_TRUE(sandbox.StreamNames("BigStore").empty());
  }
  EXPECT_EQ(writes, transaction.writes);
}

// With the broken file first the good one is not stored either; with it second the good one is.
INSTANTIATE_TEST_SUITE_P(Rows, LargeFileUnresolved,
                         testing::Values(UnresolvedCase{"First", true, "", false},
                                         UnresolvedCase{"Second", false, nullptr, true}),
                         [](const testing::TestParamInfo<UnresolvedCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(LargeFileCheckin, FilesUnderDifferentRootsRefuseTheStoreBeforeTheClientIsCalled) {
  TempDir otherArea;
  // A namesake under the first root: checked in with the first root, it would be stored
  // in place of the file the request meant.
  const KROVVSUrl first = LargeFile("first.bin", "first");
  // Called only to write the file; the returned URL is not needed.
  LargeFile("second.bin", "the namesake");
  const KROVVSUrl second = LargeFileUnder(otherArea.path(), "second.bin", "the real second");
  const KROVVSUrl firstTarget = LargeFileTarget(PhysOid(0x401), "bin", "first");
  const KROVVSUrl secondTarget = LargeFileTarget(PhysOid(0x402), "bin", "second");
  // An ordinary store of the same request still goes through.
  const KROVVSUrl vaultTarget = sandbox.TargetIn("VaultStore", "bin", "vault");
  Request request;
  request.Add(first, firstTarget);
  request.Add(second, secondTarget);
  request.Add(sandbox.Source("vault", "vault bytes"), vaultTarget);

  XmlCapture xml;
  TraceCapture trace;
  // The large-file store's error is the result of the whole send, although the ordinary store
  // succeeds; Request::Send passes ContinueOnError.
  EXPECT_HR(E_INVALIDARG, request.Send(*MakeSend(&transaction), observer));
  // The first file is valid on its own, but the store is refused as a whole.
  EXPECT_TRUE(sandbox.StreamNames("BigStore").empty());
  EXPECT_TRUE(sandbox.Holds("VaultStore", vaultTarget, "vault bytes"));
  // The root after "Return" is the first file's, and the one after "Expected:" belongs to the file
  // that differs.
  const std::string mismatch = "KROPLMxVVSMassiveCopy::Send Target directory not equal. Return" +
                               work + " Expected:" + Backslashed(otherArea.str());
  EXPECT_TRUE(
      InOrder(xml.Text(), {"severity=\"Info\"", ">" + mismatch + "</record>", "severity=\"Error\"",
                           ">HandleLargeFileTransfer() has failed</record>"}));
  const std::string text = trace.Text();
  EXPECT_TRUE(
      InOrder(text, {"KROPLMxVVSMassiveSend::Send Loop Largefile num:2 on 2 \n", mismatch + "\n",
                     "KROPLMxVVSMassiveCopy::Send KROZUBClient::CheckinLargeFile failed "}));
  EXPECT_EQ(std::string::npos, text.find("CheckintLargeFile2.")) << "the client is not called";
  // An assertion that stops the test, since writes[1] is read next. The three writes are
  // store_number plus the name and receipt of one store; the refused store takes no number, so
  // VaultStore becomes store_1.
  ASSERT_EQ(3u, transaction.writes.size());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::pair<std::string, std::string>{"store_1_name", "VaultStore"}),
            transaction.writes[1]);
}

TEST_F(LargeFileCheckin, LargeFilesGoToLargeFileStoresFirstAndLocalFilesToOrdinaryOnes) {
  // Both targets are ordinary vault URLs; the sources decide each one's kind of store.
  const KROVVSUrl regularTarget = LargeFileTarget(PhysOid(0x501), "bin", "regular");
  const KROVVSUrl largeTarget = LargeFileTarget(PhysOid(0x502), "bin", "large");
  Request request;
  // The local file is added first on purpose: BigStore still being store_1 below shows that the
  // order comes from the kind of store, not from the request.
  request.Add(sandbox.Source("regular", "regular bytes"), regularTarget);
  request.Add(LargeFile("large.bin", "large bytes"), largeTarget);
  EXPECT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  EXPECT_TRUE(sandbox.Holds("VaultStore", regularTarget, "regular bytes"));
  EXPECT_TRUE(sandbox.Holds("BigStore", largeTarget, "large bytes"));
  // The two receipts differ in form: the large-file one counts "files" (files=1, bytes=11) and
  // names its protocol, while the ordinary one counts "streams" (streams=1, bytes=13) and goes
  // straight to the URL list.
  EXPECT_EQ(
      (std::vector<std::pair<std::string, std::string>>{
          {"store_number", "2"},
          {"store_1_name", "BigStore"},
          {"store_1_receipt", sandbox.Receipt("BigStore", {{largeTarget, "large bytes"}}, "files") +
                                  "Protocol=largefileVVSurls=[" + Text(largeTarget) + "]"},
          {"store_2_name", "VaultStore"},
          {"store_2_receipt",
           sandbox.Receipt("VaultStore", {{regularTarget, "regular bytes"}}, "streams") +
               "VVSurls=[" + Text(regularTarget) + "]"}}),
      transaction.writes);
}

}  // namespace
