// A process configured entirely through the environment with a Windows server: both
// staging roots are the Windows staging root.
#include "KROPLMxVVSHelperServices.h"
#include "LargeFileTestSupport.h"

namespace {

TEST(LargeFileWindowsServerProcess, BothStagingRootsAreTheWindowsOne) {
  lf_test::SettingsSandbox sandbox;
  sandbox.WriteRepository("not json {");  // not needed: everything is in the environment
  sandbox.Set("UnixLFRootWorkingDir", "/data/lf/work");
  sandbox.Set("WindowsLFRootWorkingDir", "L:\\lf\\work");
  sandbox.Set("UnixLFRootStagingDir", "/data/lf/stage");
  sandbox.Set("WindowsLFRootStagingDir", "\\\\filer\\lf\\stage");
  sandbox.Set("LFServerType", "02");
  lf_test::TraceCapture trace;

  KROUnicodeString client, server;
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client));
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFServerRootStagingDir(server));
  EXPECT_EQ("\\\\filer\\lf\\stage", client.str());
  EXPECT_EQ("\\\\filer\\lf\\stage", server.str());
  EXPECT_THAT(trace.Text(),
              testing::HasSubstr("serverType:2 LFClientRootStagingDir:\\\\filer\\lf\\stage \n"));
}

}  // namespace
