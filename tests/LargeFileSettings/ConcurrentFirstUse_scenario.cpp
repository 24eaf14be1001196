// Many threads making the first use of the large-file settings at once: the settings
// are read once and every thread sees them complete.
#include <thread>
#include <vector>

#include "KROPLMxVVSHelperServices.h"
#include "KROVVSUrlLargeFile.h"
#include "LFRootDirWrapper.h"
#include "LargeFileTestSupport.h"

namespace {

// One thread's results, copied out as plain strings so that the main thread can compare them
// later. The HRESULTs start as E_FAIL, so a call that never ran can't pass for a success.
struct Seen {
  HRESULT wrapperHr = E_FAIL, clientHr = E_FAIL, serverHr = E_FAIL, createHr = E_FAIL;
  std::string unixStaging, clientRoot, serverRoot, body;
};

TEST(LargeFileConcurrentFirstUse, EveryThreadSeesTheSameCompleteSettings) {
  lf_test::SettingsSandbox sandbox;
  sandbox.WriteRepository(lf_test::kExampleRepository);

  constexpr int kThreads = 16;
  // Sized before the first thread starts and never grown after that, so the reference each thread
  // takes to its element stays valid. Each thread writes only its own element, which is why no
  // lock is needed.
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes i while earlier threads are still
    // running.
    threads.emplace_back([&seen, i] {
      Seen& s = seen[i];
      LFRootDirWrapper wrapper;
      KROUnicodeString client, server;
      KROVVSUrl url;
      // Vary the first call so that each entry point races for the first reading.
      if (i % 2 == 0) {
        s.clientHr = KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client);
        s.wrapperHr = LFRootDirWrapper::GetInstanceWrapper(wrapper);
      } else {
        s.wrapperHr = LFRootDirWrapper::GetInstanceWrapper(wrapper);
        s.clientHr = KROPLMxVVSHelperServices::GetLFClientRootStagingDir(client);
      }
      s.serverHr = KROPLMxVVSHelperServices::GetLFServerRootStagingDir(server);
      s.createHr = KROVVSUrlLargeFile::Create(KROUnicodeString("sub\\part7.bin"), url);
      s.unixStaging = wrapper.getUnixLFRootStagingDir().str();
      s.clientRoot = client.str();
      s.serverRoot = server.str();
      s.body = url.GetBody().str();
    });
  }
  // Nothing in seen may be read before this: joining makes each thread's writes visible here, and
  // keeps the expectations on the main thread.
  for (auto& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    EXPECT_HR(S_OK, seen[i].wrapperHr);
    EXPECT_HR(S_OK, seen[i].clientHr);
    EXPECT_HR(S_OK, seen[i].serverHr);
    EXPECT_HR(S_OK, seen[i].createHr);
    EXPECT_EQ("/data/lf/stage", seen[i].unixStaging);
    EXPECT_EQ("L:\\lf\\stage", seen[i].clientRoot);
    EXPECT_EQ("/data/lf/stage", seen[i].serverRoot);
    // The token carries the Windows roots with slashes, although the client root above keeps its
    // backslashes.
    EXPECT_EQ("LFInfo(/data/lf/work,/data/lf/stage,L:/lf/work,L:/lf/stage,sub/part7.bin)",
              seen[i].body);
  }
}

}  // namespace
