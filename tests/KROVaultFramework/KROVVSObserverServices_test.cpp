/*
 * Exercises the process-wide slot for a host's observer and the handles made from it. A test
 * installs an observer, retrieves a handle, sends events through it and deletes it; the handle
 * forwards to the observer that was installed when it was retrieved, or answers S_OK silently if
 * there was none. MockObserver checks arguments and results, while TaggedObserver identifies
 * itself by its return code and counts its events. The last test compares those codes and counts
 * under concurrent installs.
 */
#include "KROVVSObserverServices.h"

#include <atomic>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

namespace {

using testing::Return;

class MockObserver : public KROVVSObserver {
 public:
  MOCK_METHOD(HRESULT, Start, (std::uint64_t, int), (override));
  MOCK_METHOD(HRESULT, StartFile, (KROUnicodeString, std::uint64_t), (override));
  MOCK_METHOD(HRESULT, EndFile, (), (override));
  MOCK_METHOD(HRESULT, UpdateStatus, (std::uint32_t), (override));
  MOCK_METHOD(HRESULT, End, (), (override));
  MOCK_METHOD(HRESULT, PushError, (KROUnicodeString&, KROUnicodeString&), (override));
};

// Answers every event with its own code and counts what it received.
class TaggedObserver : public KROVVSObserver {
 public:
  explicit TaggedObserver(HRESULT tag) : _tag(tag) {}
  HRESULT Start(std::uint64_t, int) override { return Count(); }
  HRESULT StartFile(KROUnicodeString, std::uint64_t) override { return Count(); }
  HRESULT EndFile() override { return Count(); }
  HRESULT UpdateStatus(std::uint32_t) override { return Count(); }
  HRESULT End() override { return Count(); }
  HRESULT PushError(KROUnicodeString&, KROUnicodeString&) override { return Count(); }
  int received() const { return _received.load(); }

 private:
  // Handles on several threads may reach the same host at once, so the counter is atomic. The tag
  // is fixed at construction and needs no protection.
  HRESULT Count() {
    ++_received;
    return _tag;
  }
  HRESULT _tag;
  std::atomic<int> _received{0};
};

// The installed observer is process-wide: every test leaves none installed.
class KROVVSObserverServicesTest : public testing::Test {
 protected:
  void SetUp() override { KROVVSObserverServices::InstallVVSObserver(nullptr); }
  // The hosts are locals of the test bodies and are gone by now, so a pointer left installed would
  // dangle for the next test.
  void TearDown() override { KROVVSObserverServices::InstallVVSObserver(nullptr); }

  // Uses EXPECT because the ASSERT macros of GoogleTest work only in functions that return void. A
  // null handle therefore still comes back to the caller, and some tests stop on it with their own
  // ASSERT_NE.
  static KROVVSObserver* Retrieve() {
    KROVVSObserver* observer = nullptr;
    EXPECT_HR(S_OK, KROVVSObserverServices::RetrieveVVSObserver(observer));
    EXPECT_NE(nullptr, observer);
    return observer;
  }
};

TEST_F(KROVVSObserverServicesTest, WithoutAHostObserverASilentOneAnswersEveryEvent) {
  KROVVSObserver* observer = Retrieve();
  ASSERT_NE(nullptr, observer);
  KROUnicodeString file("a.bin"), error("broken");
  // 1ull << 40 does not fit in 32 bits, so the call passes a total that needs the full 64-bit
  // parameter.
  EXPECT_HR(S_OK, observer->Start(1ull << 40, 3));
  EXPECT_HR(S_OK, observer->StartFile("a.bin", 7));
  EXPECT_HR(S_OK, observer->UpdateStatus(50));
  EXPECT_HR(S_OK, observer->EndFile());
  EXPECT_HR(S_OK, observer->PushError(file, error));
  EXPECT_HR(S_OK, observer->End());
  // The pointer is taken by reference and set to null, so the caller is not left with a dangling
  // handle.
  KROVVSObserverServices::DeleteVVSObserver(observer);
  EXPECT_EQ(nullptr, observer);
}

TEST_F(KROVVSObserverServicesTest, AHandleForwardsAllSixEventsWithArgumentsAndResults) {
  MockObserver host;
  KROVVSObserverServices::InstallVVSObserver(&host);
  KROVVSObserver* handle = Retrieve();
  ASSERT_NE(nullptr, handle);
  // The caller gets a separate object, not the host itself. Deleting the handle thus leaves the
  // host alone, which matters here because the host lives on the stack.
  EXPECT_NE(static_cast<KROVVSObserver*>(&host), handle);

  KROUnicodeString file("dir/a.bin"), error("disk full");
  // 5 GiB is 5368709120, above the 32-bit limit of 4294967295, so a size cut to 32 bits on the way
  // would miss the expectations.
  const std::uint64_t big = 5ull * 1024 * 1024 * 1024;
  // Each of the six events answers with a different code, successes and failures mixed. A handle
  // that forwarded to the wrong method or replaced a result with S_OK would show up below.
  EXPECT_CALL(host, Start(big, 4)).WillOnce(Return(HRESULT{11}));
  EXPECT_CALL(host, StartFile(KROUnicodeString("a.bin"), big + 1)).WillOnce(Return(E_FAIL));
  EXPECT_CALL(host, EndFile()).WillOnce(Return(HRESULT{13}));
  EXPECT_CALL(host, UpdateStatus(77u)).WillOnce(Return(E_ACCESSDENIED));
  EXPECT_CALL(host, End()).WillOnce(Return(S_FALSE));
  // PushError takes references: the host sees the caller's own strings.
  EXPECT_CALL(host, PushError(testing::Ref(file), testing::Ref(error)))
      .WillOnce(Return(E_INVALIDARG));

  EXPECT_HR(11, handle->Start(big, 4));
  EXPECT_HR(E_FAIL, handle->StartFile("a.bin", big + 1));
  EXPECT_HR(13, handle->EndFile());
  EXPECT_HR(E_ACCESSDENIED, handle->UpdateStatus(77));
  EXPECT_HR(S_FALSE, handle->End());
  EXPECT_HR(E_INVALIDARG, handle->PushError(file, error));
  KROVVSObserverServices::DeleteVVSObserver(handle);
}

TEST_F(KROVVSObserverServicesTest, EachRetrieveGivesItsOwnHandleAndDeletingOneSparesTheRest) {
  TaggedObserver host(42);
  KROVVSObserverServices::InstallVVSObserver(&host);
  KROVVSObserver* first = Retrieve();
  KROVVSObserver* second = Retrieve();
  EXPECT_NE(first, second);
  KROVVSObserverServices::DeleteVVSObserver(first);
  EXPECT_EQ(nullptr, first);
  // The second handle still forwards after the first is deleted, and the count of 1 shows that the
  // deletion itself sent no event to the host.
  EXPECT_HR(42, second->End());
  EXPECT_EQ(1, host.received());
  KROVVSObserverServices::DeleteVVSObserver(second);

  KROVVSObserver* none = nullptr;
  KROVVSObserverServices::DeleteVVSObserver(none);  // allowed, does nothing
  EXPECT_EQ(nullptr, none);
}

TEST_F(KROVVSObserverServicesTest, AHandleKeepsItsObserverWhenTheHostUninstallsIt) {
  TaggedObserver host(42);
  KROVVSObserverServices::InstallVVSObserver(&host);
  KROVVSObserver* before = Retrieve();
  KROVVSObserverServices::InstallVVSObserver(nullptr);
  KROVVSObserver* after = Retrieve();

  // The handle made before the uninstall still answers with tag 42, and the one made after it gets
  // the silent S_OK. The host's count of 1 confirms that only the first event reached it. The host
  // must therefore outlive the handles made on it, not just its installation.
  EXPECT_HR(42, before->EndFile());
  EXPECT_HR(S_OK, after->EndFile());
  EXPECT_EQ(1, host.received());
  KROVVSObserverServices::DeleteVVSObserver(before);
  KROVVSObserverServices::DeleteVVSObserver(after);
}

// Threads retrieve, use and delete handles while another thread keeps switching between
// two host observers and none. Every event must reach exactly the observer its handle
// was made on: the codes each thread got back must add up to what each host received.
TEST_F(KROVVSObserverServicesTest, InstallAndRetrieveMayRaceFromManyThreads) {
  TaggedObserver one(101), two(202);
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    KROVVSObserver* choices[] = {&one, &two, nullptr};
    for (int i = 0; !stop.load(); ++i) KROVVSObserverServices::InstallVVSObserver(choices[i % 3]);
  });

  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> users;
  // One counter per thread and outcome: a thread touches only index t, so plain ints suffice, and
  // the sums are taken after the joins.
  std::vector<int> toOne(kThreads), toTwo(kThreads), silent(kThreads), failed(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    users.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        KROVVSObserver* handle = nullptr;
        if (FAILED(KROVVSObserverServices::RetrieveVVSObserver(handle)) || handle == nullptr) {
          ++failed[t];
          continue;
        }
        // The braced list makes both calls, in order, before the loop body runs, so a successful
        // round yields exactly two codes. Both must come from the observer the handle was made on,
        // even if the switcher installs another one between the calls.
        for (HRESULT code : {handle->UpdateStatus(static_cast<std::uint32_t>(r)), handle->End()}) {
          if (code == 101)
            ++toOne[t];
          else if (code == 202)
            ++toTwo[t];
          else if (code == S_OK)
            ++silent[t];
          else
            ++failed[t];
        }
        KROVVSObserverServices::DeleteVVSObserver(handle);
      }
    });
  }
  // The users are joined before the switcher is told to stop, so that installs keep racing with
  // them to the end. Both joins come before the hosts and counters go out of scope.
  for (std::thread& user : users) user.join();
  stop = true;
  switcher.join();

  int sumOne = 0, sumTwo = 0, sumSilent = 0, sumFailed = 0;
  for (int t = 0; t < kThreads; ++t) {
    sumOne += toOne[t];
    sumTwo += toTwo[t];
    sumSilent += silent[t];
    sumFailed += failed[t];
  }
  EXPECT_EQ(0, sumFailed);
  EXPECT_EQ(one.received(), sumOne);
  EXPECT_EQ(two.received(), sumTwo);
  // With no failures, 8 threads times 2000 rounds times 2 events give 32000 codes. How they divide
  // among the hosts and the silent observer depends on timing, so only the total is fixed.
  EXPECT_EQ(2 * kThreads * kRounds, sumOne + sumTwo + sumSilent);
}

}  // namespace
