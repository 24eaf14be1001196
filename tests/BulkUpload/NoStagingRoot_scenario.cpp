// Without large-file settings there are no staging roots: a large-file store fails
// with the settings' code and the client is not called, while an ordinary store of the
// same request goes through. The program starts without the large-file variables.
#include "LargeFileSupport.h"

namespace {

using namespace send_test;

TEST(NoStagingRoot, LargeFileStoreFailsWithoutCallingTheClient) {
  StoreSandbox sandbox({{"VaultStore"}, {"BigStore", true}});
  for (const char* name : {"UnixLFRootWorkingDir", "WindowsLFRootWorkingDir",
                           "UnixLFRootStagingDir", "WindowsLFRootStagingDir", "LFServerType"})
    sandbox.Set(name, std::nullopt);
  // A large file whose URL was made elsewhere: its paths are in the URL itself.
  TempDir elsewhere;
  WriteWholeFile(elsewhere.path() / "big.bin", "big bytes");
  const std::string work = elsewhere.str();
  const KROVVSUrl large(
      "largefile", "",
      ("LFInfo(" + work + "," + work + "," + work + "," + work + ",big.bin)").c_str());
  const KROVVSUrl largeTarget = LargeFileTarget(PhysOid(0xB01), "bin", "big");
  const KROVVSUrl vaultTarget = sandbox.TargetIn("VaultStore", "bin", "vault");
  Request request;
  request.Add(large, largeTarget);
  request.Add(sandbox.Source("vault", "vault bytes"), vaultTarget);

  RecordingTransaction transaction(KROVVSTransaction::SAVE);
  RecordingObserver observer;
  TraceCapture trace;
  EXPECT_HR(E_FAIL, request.Send(*MakeSend(&transaction), observer));
  EXPECT_TRUE(sandbox.StreamNames("BigStore").empty());
  EXPECT_TRUE(sandbox.Holds("VaultStore", vaultTarget, "vault bytes"));
  const std::string text = trace.Text();
  EXPECT_TRUE(
      InOrder(text, {"KROPLMxVVSMassiveSend::HandleLargeFileTransfer no large-file staging root\n",
                     "KROPLMxVVSMassiveCopy::Send KROZUBClient::CheckinLargeFile failed ",
                     "MassiveSend --> Checkin OK for store VaultStore \n"}));
  EXPECT_EQ(std::string::npos, text.find("Loop Largefile")) << "nothing is prepared for the client";
  ASSERT_EQ(3u, transaction.writes.size());
  EXPECT_EQ((std::pair<std::string, std::string>{"store_1_name", "VaultStore"}),
            transaction.writes[1]);
}

}  // namespace
