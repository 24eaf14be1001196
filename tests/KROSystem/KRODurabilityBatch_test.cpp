/*
 * Checks that file syncs can be put off to a batch object that lives in a scope of one thread.
 * Defer answers whether an open batch of the calling thread has taken over the sync for a
 * descriptor, and Commit carries out what was put off. The tests ask Defer inside and outside such
 * a scope, from a second thread and around a nested batch, and the last one goes through the Flush
 * of file lock bytes.
 */
#include "KRODurabilityBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "KROFile.h"
#include "KROTestSupport.h"

namespace {

class DurabilityBatch : public testing::Test {
 protected:
  void SetUp() override {
    fd = ::open((dir.path() / "a").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { ::close(fd); }
  kro_test::TempDir dir;
  int fd = -1;
};

TEST_F(DurabilityBatch, OnlyAThreadWithAnOpenBatchDefersItsFiles) {
  EXPECT_FALSE(KRODurabilityBatch::Defer(fd)) << "no batch: the caller syncs";
  {
    KRODurabilityBatch batch;
    EXPECT_TRUE(KRODurabilityBatch::Defer(fd));
    EXPECT_TRUE(KRODurabilityBatch::Defer(fd)) << "the same file system again";
    // Starts as true, so the check below passes only if the second thread really stored false.
    bool otherThread = true;
    std::thread([&] { otherThread = KRODurabilityBatch::Defer(fd); }).join();
    EXPECT_FALSE(otherThread) << "a batch is its thread's own";
    EXPECT_HR(S_OK, batch.Commit());
    EXPECT_HR(S_OK, batch.Commit()) << "nothing left to sync";
  }
  EXPECT_FALSE(KRODurabilityBatch::Defer(fd)) << "closed with its scope";
}

TEST_F(DurabilityBatch, ANestedBatchLeavesTheSyncToTheOutermost) {
  KRODurabilityBatch outer;
  {
    KRODurabilityBatch inner;
    EXPECT_TRUE(KRODurabilityBatch::Defer(fd));
    // The inner Commit succeeds without ending the outer batch, which the Defer after this scope
    // still finds open.
    EXPECT_HR(S_OK, inner.Commit());
  }
  EXPECT_TRUE(KRODurabilityBatch::Defer(fd)) << "the outer batch is open again";
  EXPECT_HR(S_OK, outer.Commit());
}

TEST_F(DurabilityBatch, FileLockBytesFlushedInABatchKeepTheirBytes) {
  KROILockBytes2* bytes = nullptr;
  const std::string path = (dir.path() / "b").string();
  ASSERT_HR(S_OK, KROCreateFileILockBytes2(path.c_str(), &bytes, 0));
  ASSERT_HR(S_OK, bytes->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG written = 0;
  {
    KRODurabilityBatch batch;
    EXPECT_HR(S_OK, bytes->WriteAt(0, "bytes", 5, &written));
    EXPECT_HR(S_OK, bytes->Flush());
    EXPECT_HR(S_OK, bytes->Close(0));
    EXPECT_HR(S_OK, batch.Commit()) << "the batch outlives the closed file";
  }
  bytes->Release();
  EXPECT_EQ("bytes", kro_test::ReadFile(path));
}

}  // namespace
