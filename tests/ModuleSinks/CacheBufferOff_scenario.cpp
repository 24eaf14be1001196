// "BUFFER_FOR_ZUB_TO_CACHE" off: lock bytes are handed out as they are.
#include "KROOmxArray.h"
#include "KROPLMxVVSCacheBuffer.h"
#include "KROPLMxVVSUtility.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROVVSURLOutputStreamSource.h"
#include "SinkSupport.h"

namespace {

using kro_test::TempDir;
using sinks::DiskSize;
using sinks::LB;
using sinks::Write;

// The members are built in declaration order before SetUp runs: path needs dir, and SetUp needs
// path for the destination.
class CacheBufferOff : public testing::Test {
 protected:
  void SetUp() override {
    sinks::ExpectEnv("BUFFER_FOR_ZUB_TO_CACHE", "off");
    vault.Append(sinks::VaultUrl(1));
    dest.Append(KROVVSUrl::FromFilePath(KROUnicodeString(path.string())));
  }
  TempDir dir;
  std::filesystem::path path = dir.path() / "out";
  KROOmxArray<KROVVSUrl> vault;
  KROOmxArray<KROVVSUrl> dest;
};

// The switch also overrules an explicit size: 4096 gets S_FALSE just as -1 does, and the pointer
// stays the same.
TEST_F(CacheBufferOff, TheLockBytesIsLeftAsItIs) {
  LB lb = sinks::OpenFile(path);
  KROILockBytes2* inner = lb.Get();
  EXPECT_HR(S_FALSE, WrapInZUBToCacheBuffer(lb, -1));
  EXPECT_EQ(inner, lb.Get());
  EXPECT_HR(S_FALSE, WrapInZUBToCacheBuffer(lb, 4096));
  EXPECT_EQ(inner, lb.Get());
}

// The lookup answers S_FALSE although it found the destination; writes go straight out.
TEST_F(CacheBufferOff, TheSinkHandsOutUnbufferedLockBytesWithSFalse) {
  KROUnicodeString name;
  ASSERT_HR(S_OK, GetMarshalledZUBUrl(vault[1], name));
  for (bool native : {false, true}) {
    KROVVSURLOutputStreamSource sink(dest, vault, KROUnicodeString(dir.str()), native);
    KROILockBytes2* raw = nullptr;
    // S_FALSE is a success code, so raw must still be adopted and released. A caller that compares
    // with S_OK would take this lookup for a failure.
    ASSERT_HR(S_FALSE, sink.getOutStream(raw, name, 0));
    LB lb = LB::Adopt(raw);
    ASSERT_TRUE(lb);
    ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
    Write(lb.Get(), 0, 10);
    // The 10 bytes are counted before Close, which shows that no buffer holds them back.
    EXPECT_EQ(10u, DiskSize(path));
    ASSERT_HR(S_OK, lb->Close(0));
  }
}

// Unlike the sink above, this source answers S_OK for an unbuffered stream. With naming requested
// and the identifier flag not in play, the first stream goes by its number, "1".
TEST_F(CacheBufferOff, TheThreadSafeSourceStillOpensItsDestinations) {
  KROUnicodeString tmp(dir.str());
  KROTSVVSURLOutputStreamSource source(dest, vault, tmp, false, true);
  ASSERT_HR(S_OK, source.InitResult());
  KROILockBytes2* raw = nullptr;
  ASSERT_HR(S_OK, source.getOutStream(raw, KROSysTSUnicodeString("1"), 0));
  LB lb = LB::Adopt(raw);
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  Write(lb.Get(), 0, 10);
  EXPECT_EQ(10u, DiskSize(path));
  ASSERT_HR(S_OK, lb->Close(0));
}

}  // namespace
