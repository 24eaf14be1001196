// Without settings every destination gets a write buffer of 307200 bytes.
#include <stdlib.h>

#include "KROOmxArray.h"
#include "KROPLMxVVSCacheBuffer.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSURLOutputStreamSource.h"
#include "SinkSupport.h"

namespace {

using kro_test::TempDir;
using sinks::DiskSize;
using sinks::LB;
using sinks::Write;

// SetUp insists that both variables are unset, because the settings are read once per process and
// a value inherited from the shell would decide the size for every test here.
class CacheBufferDefault : public testing::Test {
 protected:
  void SetUp() override {
    sinks::ExpectEnv("BUFFER_FOR_ZUB_TO_CACHE", nullptr);
    sinks::ExpectEnv("ZUB_TO_CACHE_BUFFER_SIZE", nullptr);
  }
  TempDir dir;
};

// Size -1 asks for the configured size. The writes of 10 and 307190 bytes add up to exactly 307200
// and stay in memory; only the next byte forces them out.
TEST_F(CacheBufferDefault, TheConfiguredSizeIs307200Bytes) {
  const auto path = dir.path() / "file";
  LB lb = sinks::OpenFile(path);
  KROILockBytes2* inner = lb.Get();
  // The wrapper replaces the pointer in lb, so the raw pointer taken before is what shows that
  // wrapping took place.
  ASSERT_HR(S_OK, WrapInZUBToCacheBuffer(lb, -1));
  ASSERT_NE(inner, lb.Get());
  Write(lb.Get(), 0, 10);
  Write(lb.Get(), 10, 307190);  // fills the buffer exactly
  EXPECT_EQ(0u, DiskSize(path));
  Write(lb.Get(), 307200, 1);  // no room left: the full buffer goes out
  EXPECT_EQ(307200u, DiskSize(path));
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_EQ(307201u, DiskSize(path));
}

// With 16 bytes, the first write leaves room for 6. The second write of 10 does not fit, so the
// first 10 go out and the second 10 wait for Close.
TEST_F(CacheBufferDefault, AnExplicitSizeIsUsedAsGiven) {
  const auto path = dir.path() / "file";
  LB lb = sinks::OpenFile(path);
  ASSERT_HR(S_OK, WrapInZUBToCacheBuffer(lb, 16));
  Write(lb.Get(), 0, 10);
  EXPECT_EQ(0u, DiskSize(path));
  Write(lb.Get(), 10, 10);
  EXPECT_EQ(10u, DiskSize(path));
  ASSERT_HR(S_OK, lb->Close(0));
}

// The settings are read once: changing them later changes nothing in this process.
TEST_F(CacheBufferDefault, TheSettingsAreReadOnce) {
  {
    // This wrap makes the process read its settings before they are changed, even when the test
    // runs alone.
    LB first = sinks::OpenFile(dir.path() / "first");
    ASSERT_HR(S_OK, WrapInZUBToCacheBuffer(first, -1));
  }
  ::setenv("BUFFER_FOR_ZUB_TO_CACHE", "off", 1);
  ::setenv("ZUB_TO_CACHE_BUFFER_SIZE", "8", 1);
  const auto path = dir.path() / "file";
  LB lb = sinks::OpenFile(path);
  const HRESULT hr = WrapInZUBToCacheBuffer(lb, -1);
  ::unsetenv("BUFFER_FOR_ZUB_TO_CACHE");
  ::unsetenv("ZUB_TO_CACHE_BUFFER_SIZE");
  // Checked only after the variables are unset: a failed ASSERT leaves the test at once, and
  // variables still set would fail SetUp of the tests that follow.
  ASSERT_HR(S_OK, hr);
  Write(lb.Get(), 0, 100);
  EXPECT_EQ(0u, DiskSize(path));
  ASSERT_HR(S_OK, lb->Close(0));
}

// What the sink hands out is buffered: nothing reaches the file before Close.
TEST_F(CacheBufferDefault, TheSinkHandsOutBufferedLockBytes) {
  KROOmxArray<KROVVSUrl> vault;
  KROOmxArray<KROVVSUrl> dest;
  vault.Append(sinks::VaultUrl(1));
  const auto path = dir.path() / "out";
  dest.Append(KROVVSUrl::FromFilePath(KROUnicodeString(path.string())));
  KROUnicodeString name;
  ASSERT_HR(S_OK, GetMarshalledZUBUrl(vault[1], name));
  for (bool native : {false, true}) {
    KROVVSURLOutputStreamSource sink(dest, vault, KROUnicodeString(dir.str()), native);
    KROILockBytes2* raw = nullptr;
    ASSERT_HR(S_OK, sink.getOutStream(raw, name, 0));
    LB lb = LB::Adopt(raw);
    ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
    Write(lb.Get(), 0, 1000);
    // In the second round the path already holds 1000 bytes. DiskSize looks for the session's
    // pending file before the path itself, so the old content is not counted.
    EXPECT_EQ(0u, DiskSize(path));
    ASSERT_HR(S_OK, lb->Close(0));
    EXPECT_EQ(1000u, DiskSize(path));
  }
}

}  // namespace
