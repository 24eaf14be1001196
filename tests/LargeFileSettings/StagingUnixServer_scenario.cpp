// A process configured with all five large-file keys and a Unix server: the staging
// roots, worked out once, and large-file URLs made from the process-wide settings.
#include "KROPLMxVVSHelperServices.h"
#include "KROVVSUrlLargeFile.h"
#include "LargeFileTestSupport.h"

namespace {

const std::string kIndent(29, ' ');

TEST(LargeFileUnixServerProcess, StagingRootsAndUrlsComeFromTheSettingsReadOnce) {
  lf_test::SettingsSandbox sandbox;
  sandbox.WriteRepository(lf_test::kExampleRepository);
  lf_test::TraceCapture trace;

  // Outputs are assigned, not appended to.
  KROUnicodeString server("previous"), client("previous");
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFServerRootStagingDir(server));
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client));
  EXPECT_EQ("/data/lf/stage", server.str());
  EXPECT_EQ("L:\\lf\\stage", client.str());
  EXPECT_EQ("KROPLMxVVSHelperServices::InitLFStagingDir." + kIndent +
                "serverType:1 LFClientRootStagingDir:L:\\lf\\stage \n" + kIndent +
                "LFServerRootStagingDir:/data/lf/stage \n",
            trace.Text());

  // A large-file URL made from the process-wide settings.
  KROVVSUrl url(KROOmxKeyString("previous"), KROOmxKeyString("key"), KROUnicodeString("body"));
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::Create(KROUnicodeString("sub\\part7.bin"), url));
  EXPECT_STREQ("largefile", url.GetProtocol().ConvertToChar());
  EXPECT_TRUE(url.GetSecondKey().IsEmpty());
  EXPECT_EQ("LFInfo(/data/lf/work,/data/lf/stage,L:/lf/work,L:/lf/stage,sub/part7.bin)",
            url.GetBody().str());
  EXPECT_TRUE(KROVVSUrlLargeFile::IsLFInfoExist(url));

  KROUnicodeString fullPath, root, relative;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFullPath(url, fullPath, root, relative));
  EXPECT_EQ("L:\\lf\\work\\sub\\part7.bin", fullPath.str());
  EXPECT_EQ("L:\\lf\\work", root.str());
  EXPECT_EQ("sub\\part7.bin", relative.str());
  KROUnicodeString unused, directory, fileName;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::GetFileInfo(url, unused, directory, fileName));
  EXPECT_EQ("L:\\lf\\work\\sub", directory.str());
  EXPECT_EQ("part7.bin", fileName.str());

  // Later changes of the settings are not seen: neither root is worked out again, and
  // the URL made earlier keeps its roots.
  sandbox.WriteRepository(
      R"({"UnixWorkingDirectory ": "/new/work", "UnixStagingDirectory ": "/new/stage",
                              "WindowsWorkingDirectory ": "N:\\work", "WindowsStagingDirectory ": "N:\\stage",
                              "LFServerType ": 2})");
  for (const char* name : lf_test::kLargeFileVariables) sandbox.Set(name, "/env");
  const std::string traceBefore = trace.Text();
  KROUnicodeString server2, client2;
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::InitLFStagingDir());
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFServerRootStagingDir(server2));
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client2));
  EXPECT_EQ("/data/lf/stage", server2.str());
  EXPECT_EQ("L:\\lf\\stage", client2.str());
  EXPECT_EQ(traceBefore.find("InitLFStagingDir"), trace.Text().rfind("InitLFStagingDir"))
      << "initialised twice";

  KROVVSUrl later;
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::Create(KROUnicodeString("sub\\part7.bin"), later));
  EXPECT_EQ(url, later);
}

}  // namespace
