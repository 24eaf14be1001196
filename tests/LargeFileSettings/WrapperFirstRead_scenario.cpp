// A process whose first readings of the large-file settings fail: each failure is
// retried on the next call, and the first success is kept for the rest of the process.
#include "LFRootDirWrapper.h"
#include "LargeFileTestSupport.h"

namespace {

const char* const kWithoutWindowsStaging = R"({
  "UnixWorkingDirectory ": "/data/lf/work",
  "UnixStagingDirectory ": "/data/lf/stage",
  "WindowsWorkingDirectory ": "L:\\lf\\work",
  "LFServerType ": 2
})";

TEST(LFRootDirWrapperFirstRead, FailedReadsAreRetriedAndTheFirstSuccessIsKept) {
  lf_test::SettingsSandbox sandbox;
  KROUnicodeString keep("keep");
  LFRootDirWrapper wrapper;
  wrapper.setUnixLFRootWorkingDir(keep);

  // No repository at all.
  ASSERT_HR(E_FAIL, LFRootDirWrapper::GetInstanceWrapper(wrapper));
  EXPECT_EQ("keep", wrapper.getUnixLFRootWorkingDir().str());

  // A repository that lacks one root: the other four do not make an instance.
  sandbox.WriteRepository(kWithoutWindowsStaging);
  ASSERT_HR(E_FAIL, LFRootDirWrapper::GetInstanceWrapper(wrapper));
  EXPECT_EQ("keep", wrapper.getUnixLFRootWorkingDir().str());

  // Setting the missing value in the environment makes the next call succeed.
  sandbox.Set("WindowsLFRootStagingDir", "L:\\lf\\stage");
  ASSERT_HR(S_OK, LFRootDirWrapper::GetInstanceWrapper(wrapper));
  EXPECT_EQ("/data/lf/work", wrapper.getUnixLFRootWorkingDir().str());
  EXPECT_EQ("/data/lf/stage", wrapper.getUnixLFRootStagingDir().str());
  EXPECT_EQ("L:\\lf\\work", wrapper.getWindowsLFRootWorkingDir().str());
  EXPECT_EQ("L:\\lf\\stage", wrapper.getWindowsLFRootStagingDir().str());
  EXPECT_EQ("", wrapper.getPrefix().str());
  EXPECT_EQ(LFRootDirWrapper::WindowsServer, wrapper.getServerType());

  // The caller's copy is its own.
  KROUnicodeString changed("/changed");
  wrapper.setUnixLFRootWorkingDir(changed);
  wrapper.setWindowsLFRootStagingDir(changed);

  // Nothing is read again: neither the environment nor the repository is looked at.
  for (const char* name : lf_test::kLargeFileVariables) sandbox.Set(name, "/later");
  sandbox.RemoveRepository();
  LFRootDirWrapper again;
  ASSERT_HR(S_OK, LFRootDirWrapper::GetInstanceWrapper(again));
  EXPECT_EQ("/data/lf/work", again.getUnixLFRootWorkingDir().str());
  EXPECT_EQ("L:\\lf\\stage", again.getWindowsLFRootStagingDir().str());
  EXPECT_EQ(LFRootDirWrapper::WindowsServer, again.getServerType());
}

}  // namespace
