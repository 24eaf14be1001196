// "ZUB_TO_CACHE_BUFFER_SIZE" gives the size of the buffer of size -1.
#include "KROPLMxVVSCacheBuffer.h"
#include "SinkSupport.h"

namespace {

using kro_test::TempDir;
using sinks::DiskSize;
using sinks::LB;
using sinks::Write;

TEST(CacheBufferSize, TheVariableSetsTheConfiguredSize) {
  sinks::ExpectEnv("ZUB_TO_CACHE_BUFFER_SIZE", "64");
  TempDir dir;
  const auto path = dir.path() / "file";
  LB lb = sinks::OpenFile(path);
  ASSERT_HR(S_OK, WrapInZUBToCacheBuffer(lb, -1));
  Write(lb.Get(), 0, 60);
  EXPECT_EQ(0u, DiskSize(path));
  Write(lb.Get(), 60, 10);  // does not fit in 64: the 60 go out
  EXPECT_EQ(60u, DiskSize(path));
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_EQ(70u, DiskSize(path));
}

}  // namespace
