// The counted base: answers the new count, destroys at the last Release only, and keeps
// count when references are taken and dropped on several threads at once.
#include "KROCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KROIUnknown.h"

namespace {

class Counted final : public KROCountedObject<KROIUnknown> {
 public:
  explicit Counted(std::atomic<int>* destroyed) : _destroyed(destroyed) {}
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  ~Counted() override { ++*_destroyed; }
  std::atomic<int>* _destroyed;
};

TEST(KROCountedObjectTest, TheLastReleaseDestroysOnce) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(&destroyed);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(KROCountedObjectTest, ReferencesOfManyThreadsAreCountedExactly) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::atomic<int> destroyed{0};
  KROIUnknown* object = new Counted(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    object->AddRef();  // each thread's own reference, dropped when it ends
    threads.emplace_back([object] {
      for (int i = 0; i < kRounds; ++i) {
        object->AddRef();
        object->Release();
      }
      object->Release();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 0);  // a lost decrement would have destroyed it early, or never
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
