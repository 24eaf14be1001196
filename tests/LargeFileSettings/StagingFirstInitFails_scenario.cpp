// A process whose first staging initialisation finds no settings: that call fails, and
// every later one succeeds with empty roots even once the settings exist.
#include "KROPLMxVVSHelperServices.h"
#include "KROVVSUrlLargeFile.h"
#include "LFRootDirWrapper.h"
#include "LargeFileTestSupport.h"

namespace {

TEST(LargeFileStagingFirstFailure, OnlyTheFirstCallFailsAndTheRootsStayEmpty) {
  lf_test::SettingsSandbox sandbox;
  lf_test::TraceCapture trace;

  const KROVVSUrl before(KROOmxKeyString("zub"), KROOmxKeyString(""), KROUnicodeString("(ABC)"));
  KROVVSUrl url = before;
  EXPECT_HR(E_FAIL, KROVVSUrlLargeFile::Create(KROUnicodeString("sub\\part7.bin"), url));
  EXPECT_EQ(before, url) << "a failed Create changed the URL";

  KROUnicodeString client("keep");
  ASSERT_HR(E_FAIL, KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client));
  EXPECT_EQ("keep", client.str());
  EXPECT_EQ("", trace.Text());

  // The settings appear; the large-file settings themselves are read again, but the
  // staging roots were decided by the one attempt.
  sandbox.WriteRepository(lf_test::kExampleRepository);
  KROUnicodeString server("keep");
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFServerRootStagingDir(server));
  ASSERT_HR(S_OK, KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::InitLFStagingDir());
  EXPECT_EQ("", server.str());
  EXPECT_EQ("", client.str());

  LFRootDirWrapper wrapper;
  ASSERT_HR(S_OK, LFRootDirWrapper::GetInstanceWrapper(wrapper));
  EXPECT_EQ("L:\\lf\\stage", wrapper.getWindowsLFRootStagingDir().str());
  ASSERT_HR(S_OK, KROVVSUrlLargeFile::Create(KROUnicodeString("sub\\part7.bin"), url));
  EXPECT_EQ("LFInfo(/data/lf/work,/data/lf/stage,L:/lf/work,L:/lf/stage,sub/part7.bin)",
            url.GetBody().str());
  EXPECT_EQ("", trace.Text()) << "the staging roots were worked out after all";
}

}  // namespace
