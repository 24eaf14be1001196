/*
 * Drives KROVVSUrlAndStreamManager from the caller's side and checks, through the plug-in's probe,
 * what reached the test component. The first three tests register the component directly; the last
 * one only writes a settings file and leaves registration to the manager. The fixture resets the
 * probe before each test, so counts of recorded calls start from zero.
 */
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VaultDispatchFixture.h"

namespace vault_dispatch {
namespace {

class Dispatch : public VaultDispatchTest {};

TEST_F(Dispatch, OpenConnectionReachesTheComponentWithTheUrlAndTheTransaction) {
  ASSERT_HR(S_OK, Register(Properties({{"label", "c"}})));
  KROVVSTransaction transaction(KROVVSTransaction::SAVE);
  const KROVVSUrl url("tvvs", "", "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'a',1,2,'k','main')");
  KROVVSURLConnection connection;
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::OpenConnection(url, connection, &transaction));
  const auto calls = _probe->OpenCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(url.ToUnicodeString().str(), calls[0].url);
  EXPECT_EQ(&transaction, calls[0].transaction);
  EXPECT_EQ(url, connection.GetUrl());

  // The lock bytes handed out are the component's: what is written reaches it on Close.
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG written = 0;
  ASSERT_HR(S_OK, lockBytes->WriteAt(0, "bytes", 5, &written));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  lockBytes->Release();
  std::string stored;
  ASSERT_TRUE(_probe->Stored(url.ToUnicodeString().str(), stored));
  EXPECT_EQ("bytes", stored);

  // The second open overwrites nothing in the probe: its call is appended, so back() is the one
  // made without a transaction, and null must arrive as null.
  KROVVSURLConnection second;
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::OpenConnection(url, second, nullptr));
  EXPECT_EQ(nullptr, _probe->OpenCalls().back().transaction);
}

TEST_F(Dispatch, UnservedSchemesAndReleaseOfComponentUrlsAnswerNotImplemented) {
  ASSERT_HR(S_OK, Register());
  KROVVSURLConnection connection;
  EXPECT_HR(E_NOTIMPL,
            KROVVSUrlAndStreamManager::OpenConnection(Url("nosuch:x"), connection, nullptr));
  // The failed open left the connection without lock bytes, so asking for them has to fail too.
  KROILockBytes2* lockBytes = nullptr;
  EXPECT_HR(E_FAIL, connection.GetILockBytes2(lockBytes));
  // Streams of components are released by the components, not through the manager.
  EXPECT_HR(E_NOTIMPL, KROVVSUrlAndStreamManager::ReleaseURL(Url("tvvs:x"), nullptr));
  EXPECT_TRUE(_probe->OpenCalls().empty());
}

TEST_F(Dispatch, ManyThreadsOpenComponentAndFileUrlsAtOnce) {
  ASSERT_HR(S_OK, Register());
  kro_test::TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kOpens = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kOpens; ++i) {
        KROVVSURLConnection component;
        // The body holds thread and round, such as "s-3-17", so no two opens share a URL and 8 *
        // 200 opens must leave 1600 different texts in the probe.
        const KROVVSUrl url("tvvs", "",
                            ("s-" + std::to_string(t) + "-" + std::to_string(i)).c_str());
        if (KROVVSUrlAndStreamManager::OpenConnection(url, component, nullptr) != S_OK) ++failures;
        KROVVSURLConnection file;
        // The test creates no file at this path, yet expects S_OK from opening the connection.
        const KROVVSUrl path = KROVVSUrl::FromFilePath((dir.path() / std::to_string(t)).string());
        if (KROVVSUrlAndStreamManager::OpenConnection(path, file, nullptr) != S_OK) ++failures;
      }
    });
  }
  // The threads use locals of this test by reference, so all must be joined before the results are
  // read or the locals go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  std::set<std::string> urls;
  // A lost or garbled record makes the set too small; a file URL sent to the component makes it
  // too large.
  for (const auto& call : _probe->OpenCalls()) urls.insert(call.url);
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kOpens), urls.size());
}

TEST_F(Dispatch, ThreadsThatMeetAnUnservedSchemeTogetherAllWaitForTheConfiguration) {
  // Replaces the empty component list written by SetUp. Register is not called here, so the
  // component can only come from this file.
  WriteVaultSettings(R"({"softComponents": [{"module": "KROTestVVSPlugin",
      "class": "KROTestVVSComponent", "properties": {"label": "configured"}}]})");
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread counts itself and spins until all eight have arrived, which makes their first
      // opens overlap.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      KROVVSURLConnection connection;
      const KROVVSUrl url("tvvs", "", std::to_string(t).c_str());
      if (KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr) != S_OK) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  // A thread that went on before the registration was complete would show up in failures; a second
  // registration would show up here.
  EXPECT_EQ(1u, _probe->InitCalls().size()) << "the configuration is applied once";
  EXPECT_EQ(static_cast<std::size_t>(kThreads), _probe->OpenCalls().size());
}

}  // namespace
}  // namespace vault_dispatch
