// A "ZUB_TO_CACHE_BUFFER_SIZE" outside 64 bytes to 16 MiB is replaced by the nearer
// bound, and the error log says so: 0 would fail every write, 2^31 - 1 would take 2 GiB
// per destination. Runs once with each bad value (the size is read once per process).
#include <cstdlib>
#include <string>

#include "KROPLMxVVSCacheBuffer.h"
#include "SinkSupport.h"

namespace {

using kro_test::TempDir;
using sinks::DiskSize;
using sinks::LB;
using sinks::Write;

TEST(CacheBufferBounds, AValueOutsideIsReplacedByTheNearerBoundAndLogged) {
  const char* value = std::getenv("ZUB_TO_CACHE_BUFFER_SIZE");
  ASSERT_NE(nullptr, value);
  const bool tooSmall = std::string(value) == "0";
  const std::size_t used = tooSmall ? 64 : 16 * 1024 * 1024;
  TempDir dir;
  kro_test::ScopedEnv errorLog("KRO_ERROR_LOG", (dir.path() / "error.log").string());
  const auto path = dir.path() / "file";
  LB lb = sinks::OpenFile(path);
  ASSERT_HR(S_OK, WrapInZUBToCacheBuffer(lb, -1));
  Write(lb.Get(), 0, 1);
  Write(lb.Get(), 1, used - 1);  // fills the buffer exactly
  EXPECT_EQ(0u, DiskSize(path));
  Write(lb.Get(), used, 1);  // no room left: the full buffer goes out
  EXPECT_EQ(used, DiskSize(path));
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_EQ(used + 1, DiskSize(path));
  EXPECT_THAT(
      kro_test::ReadFile(dir.path() / "error.log"),
      testing::HasSubstr(std::string("ZUB_TO_CACHE_BUFFER_SIZE=") + value +
                         " is outside 64 to 16777216 bytes; " + std::to_string(used) + " is used"));
}

}  // namespace
