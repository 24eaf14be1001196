// The null sink: every request gets the same lock bytes, which swallows writes.
#include "KROVVSNullOutputStreamSource.h"

#include <cstdint>
#include <functional>
#include <string>

#include "KROTestSupport.h"

namespace {

// The three requests differ in name, in the last argument (0 or 1) and in the method used, and one
// name is empty. Comparing the pointers shows that none of this selects a different object.
TEST(NullOutputStreamSource, HandsOutOneLockBytesForEveryRequest) {
  KROVVSNullOutputStreamSource sink;
  KROILockBytes2* single = nullptr;
  KROILockBytes2* archive = nullptr;
  KROILockBytes2* byName = nullptr;
  EXPECT_HR(S_OK, sink.getOutStream(single, "any name", 0));
  EXPECT_HR(S_OK, sink.getOutStream(archive, "", 1));
  EXPECT_HR(S_OK, sink.getOutputStreamILB2("other", byName));
  ASSERT_NE(nullptr, single);
  EXPECT_EQ(single, archive);
  EXPECT_EQ(single, byName);
  // The correlated request is the one kind the sink declines, so its pointer is left out of the
  // comparisons above.
  KROILockBytes2* correlated = nullptr;
  EXPECT_HR(E_NOTIMPL, sink.getCorelatedOutStream(correlated, "any name"));
}

// After one request the count stands at 1, so AddRef answers 2 and the two releases answer 1 and
// then 0. An ordinary counted object would delete itself at 0, and the write that follows would
// then touch freed memory.
TEST(NullOutputStreamSource, CountingNeverDestroys) {
  KROVVSNullOutputStreamSource sink;
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, sink.getOutStream(lockBytes, "n", 0));
  EXPECT_EQ(2u, lockBytes->AddRef());
  EXPECT_EQ(1u, lockBytes->Release());
  EXPECT_EQ(0u, lockBytes->Release());
  // Still usable: the receivers' releases do not own it.
  ULONG written = 0;
  EXPECT_HR(S_OK, lockBytes->WriteAt(0, "x", 1, &written));
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores. A call that also checks an output folds a mismatch
// into E_FAIL, which no row expects.
struct Operation {
  const char* name;
  HRESULT expected;
  std::function<HRESULT(KROILockBytes2&)> call;
};

class NullLockBytes : public testing::TestWithParam<Operation> {};

TEST_P(NullLockBytes, Answers) {
  KROVVSNullOutputStreamSource sink;
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, sink.getOutStream(lockBytes, "n", 0));
  EXPECT_HR(GetParam().expected, GetParam().call(*lockBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NullLockBytes,
    testing::Values(
        Operation{"QueryInterface", E_NOINTERFACE,
                  [](KROILockBytes2& l) {
                    // Starts non-null, so finding null afterwards proves that the refused query
                    // cleared it.
                    void* out = &l;
                    const HRESULT r = l.QueryInterface(IID_KROILockBytes2, &out);
                    return out == nullptr ? r : E_FAIL;
                  }},
        Operation{"ReadAt", E_NOTIMPL,
                  [](KROILockBytes2& l) {
                    char buffer[4];
                    ULONG read = 7;
                    return l.ReadAt(0, buffer, 4, &read);
                  }},
        Operation{"WriteAtReportsEverythingWritten", S_OK,
                  [](KROILockBytes2& l) {
                    // 300000 bytes at offset 1048576, where nothing was written before: the sink
                    // must accept a gap and still report the full count. Since written starts at
                    // 0, a call that leaves it alone ends in E_FAIL.
                    const std::string bytes(300000, 'z');
                    ULONG written = 0;
                    const HRESULT r = l.WriteAt(1u << 20, bytes.data(),
                                                static_cast<ULONG>(bytes.size()), &written);
                    return written == bytes.size() ? r : E_FAIL;
                  }},
        Operation{"Flush", S_OK, [](KROILockBytes2& l) { return l.Flush(); }},
        Operation{"SetSize", E_NOTIMPL, [](KROILockBytes2& l) { return l.SetSize(10); }},
        Operation{"LockRegion", E_NOTIMPL, [](KROILockBytes2& l) { return l.LockRegion(0, 1, 0); }},
        Operation{"UnlockRegion", E_NOTIMPL,
                  [](KROILockBytes2& l) { return l.UnlockRegion(0, 1, 0); }},
        Operation{"Stat", E_NOTIMPL,
                  [](KROILockBytes2& l) {
                    KROSTATSTG stat;
                    return l.Stat(&stat, 0);
                  }},
        Operation{"Open", S_OK, [](KROILockBytes2& l) { return l.Open(0x8001, 2, 0, nullptr); }},
        Operation{"Close", S_OK, [](KROILockBytes2& l) { return l.Close(0); }},
        Operation{"Refresh", S_OK, [](KROILockBytes2& l) { return l.Refresh(); }}),
    [](const testing::TestParamInfo<Operation>& p) { return p.param.name; });

}  // namespace
