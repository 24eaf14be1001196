/*
 * Tests the write buffer that WrapInBufferedILockBytes2 puts in front of a lock bytes object. The
 * first part plays the same operations on a buffered and an unbuffered file and compares results
 * after each step, then the files themselves. The second part wraps an in-memory object that
 * records calls and can fail on demand, which shows when bytes pass through and how errors come
 * back. The last part lets several threads share one wrapper over a real file.
 */
#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "KROFile.h"
#include "KROILockBytes2Services.h"
#include "KROTestSupport.h"

namespace {

using LockBytes = KROOmxSR<KROILockBytes2>;

// EXPECT_HR records a failed creation without leaving the function, so the caller still gets a
// handle back and the test goes on to its own checks.
LockBytes FileLockBytes(const std::string& path) {
  LockBytes lb;
  EXPECT_HR(S_OK, KROCreateFileILockBytes2(KROUnicodeString(path), lb.Put(), 0));
  return lb;
}

// The same size and seed give the same text again. Only lower-case letters occur, so written data
// can't be mistaken for the zeros of a hole or the '?' that read buffers are filled with.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>('a' + gen() % 26);
  return out;
}

// --- byte-for-byte equality with an unbuffered file -----------------------------------

struct Write {
  std::uint64_t offset;
  std::size_t size;
};
struct Read {
  std::uint64_t offset;
  ULONG size;
};
struct Resize {
  std::uint64_t size;
};
struct FlushOp {};
using Op = std::variant<Write, Read, Resize, FlushOp>;

// The patterns below are built around this size: writes of 63, 64 and 197 bytes fall just under
// it, on it and well over it.
constexpr std::int64_t kBuffer = 64;

struct PatternCase {
  const char* label;
  std::vector<Op> ops;
};

// Each write starts where the previous one ended. With size 7, nine writes make 63 bytes and the
// tenth would reach 70, so a 64-byte buffer is never filled evenly.
std::vector<Op> Sequential(std::size_t count, std::size_t size) {
  std::vector<Op> ops;
  for (std::size_t i = 0; i < count; ++i) ops.push_back(Write{i * size, size});
  return ops;
}

// Offsets run from 0 to 499 and sizes from 1 to 90, so writes overlap, leave holes and fall on
// both sides of the 64-byte buffer. The fixed seed keeps the sequence the same in each run.
std::vector<Op> RandomOffsets() {
  std::mt19937 gen(7);
  std::vector<Op> ops;
  for (int i = 0; i < 60; ++i) ops.push_back(Write{gen() % 500, 1 + gen() % 90});
  return ops;
}

const PatternCase kPatterns[] = {
    {"sequential_small", Sequential(50, 7)},
    {"exactly_the_buffer", Sequential(4, kBuffer)},
    {"larger_than_the_buffer", Sequential(5, 3 * kBuffer + 5)},
    {"small_large_small", {Write{0, 10}, Write{10, 200}, Write{210, 30}, Write{240, 63}}},
    {"filling_the_buffer_to_one_byte", {Write{0, 63}, Write{63, 1}, Write{64, 2}}},
    {"random_offsets", RandomOffsets()},
    {"rewrite_in_the_buffered_run", {Write{0, 40}, Write{10, 5}, Write{15, 20}}},
    {"hole_then_back", {Write{100, 20}, Write{0, 10}, Write{300, 5}}},
    {"read_after_write",
     {Write{0, 30}, Read{0, 30}, Write{30, 30}, Read{20, 100}, Read{60, 10}, Write{60, 5},
      Read{0, 200}}},
    {"read_in_a_hole", {Write{0, 10}, Write{50, 10}, Read{0, 60}, Read{15, 10}}},
    {"set_size_shrink_and_grow",
     {Write{0, 50}, Resize{20}, Write{20, 10}, Resize{100}, Write{100, 7}, Read{0, 120}}},
    {"set_size_below_buffered_run", {Write{0, 10}, Write{10, 40}, Resize{5}, Write{5, 3}}},
    {"flush_in_between", {Write{0, 20}, FlushOp{}, Write{20, 20}, FlushOp{}, FlushOp{}}},
};

// CaseName uses these values as indexes into its table of endings, so a change of order here must
// be made there too.
enum class Ending { kClose, kRelease, kFlushThenRelease };

class KROBufferedILockBytes2Equality
    : public testing::TestWithParam<std::tuple<PatternCase, Ending>> {
 protected:
  kro_test::TempDir _dir;
};

// Each operation goes to both files, and the unbuffered one serves as the reference for counts,
// contents and size. No expected result is written by hand, so a new pattern needs only its list
// of operations.
TEST_P(KROBufferedILockBytes2Equality, MatchesAnUnbufferedFile) {
  const auto& [pattern, ending] = GetParam();
  const std::string bufferedPath = (_dir.path() / "buffered").string();
  const std::string plainPath = (_dir.path() / "plain").string();
  LockBytes buffered = FileLockBytes(bufferedPath);
  LockBytes plain = FileLockBytes(plainPath);
  // Wrapping replaces the handle in place and comes before Open, so that all calls from Open
  // onwards go through the buffer.
  ASSERT_HR(S_OK, KROILockBytes2Services::WrapInBufferedILockBytes2(buffered, kBuffer));
  ASSERT_HR(S_OK, buffered->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, plain->Open(KRO_STGM_READWRITE, 0, 0, nullptr));

  // Numbers the operations for failure messages and also seeds their data, so two writes of equal
  // size carry different letters and a stale or misplaced one is noticed.
  unsigned seed = 1;
  for (const Op& op : pattern.ops) {
    SCOPED_TRACE(testing::Message() << "operation " << seed);
    if (const auto* w = std::get_if<Write>(&op)) {
      const std::string data = Pattern(w->size, seed);
      ULONG wb = 0, wp = 0;
      ASSERT_HR(S_OK,
                buffered->WriteAt(w->offset, data.data(), static_cast<ULONG>(data.size()), &wb));
      ASSERT_HR(S_OK, plain->WriteAt(w->offset, data.data(), static_cast<ULONG>(data.size()), &wp));
      EXPECT_EQ(wp, wb);
    } else if (const auto* r = std::get_if<Read>(&op)) {
      std::string fromBuffered(r->size, '?'), fromPlain(r->size, '?');
      ULONG rb = 0, rp = 0;
      ASSERT_HR(S_OK, buffered->ReadAt(r->offset, fromBuffered.data(), r->size, &rb));
      ASSERT_HR(S_OK, plain->ReadAt(r->offset, fromPlain.data(), r->size, &rp));
      EXPECT_EQ(rp, rb);
      EXPECT_EQ(fromPlain.substr(0, rp), fromBuffered.substr(0, rb));
    } else if (const auto* s = std::get_if<Resize>(&op)) {
      ASSERT_HR(S_OK, buffered->SetSize(s->size));
      ASSERT_HR(S_OK, plain->SetSize(s->size));
    } else {
      // Flush goes to the buffered side alone: it may change when bytes are written, but not what
      // the file holds in the end.
      ASSERT_HR(S_OK, buffered->Flush());
    }
    KROSTATSTG sb, sp;
    // The size is compared after each operation, while bytes may still be waiting in the buffer,
    // so Stat has to count those as well.
    ASSERT_HR(S_OK, buffered->Stat(&sb, 0));
    ASSERT_HR(S_OK, plain->Stat(&sp, 0));
    EXPECT_EQ(sp.cbSize, sb.cbSize);
    ++seed;
  }

  switch (ending) {
    case Ending::kClose: EXPECT_HR(S_OK, buffered->Close(0)); break;
    case Ending::kFlushThenRelease: EXPECT_HR(S_OK, buffered->Flush()); break;
    // Nothing is done here on purpose: the Reset below must then write the waiting bytes by
    // itself.
    case Ending::kRelease: break;
  }
  // Both handles go before the files are read, because with kRelease the buffered bytes reach the
  // disk only at this point.
  buffered.Reset();
  plain.Reset();
  const std::string expected = kro_test::ReadFile(plainPath);
  // Without this, two files that were both left empty would pass as equal.
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(expected == kro_test::ReadFile(bufferedPath))
      << "files differ; plain has " << expected.size() << " bytes";
}

// Joins label and ending, as in sequential_small_flush_release. GoogleTest needs unique names of
// letters, digits and underscores, so a new label must keep to these.
std::string CaseName(const testing::TestParamInfo<std::tuple<PatternCase, Ending>>& info) {
  static const char* const kEndings[] = {"close", "release", "flush_release"};
  return std::string(std::get<0>(info.param).label) + "_" +
         kEndings[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Patterns, KROBufferedILockBytes2Equality,
                         testing::Combine(testing::ValuesIn(kPatterns),
                                          testing::Values(Ending::kClose, Ending::kRelease,
                                                          Ending::kFlushThenRelease)),
                         CaseName);

// --- a recording, failing inner lock bytes --------------------------------------------

class MemoryLockBytes final : public KROILockBytes2 {
 public:
  std::string data;
  std::vector<std::size_t> writeSizes;  // every WriteAt that reached this object
  HRESULT writeFailure = S_OK;          // answered by WriteAt while set
  bool shortWrites = false;             // write half and answer S_OK
  int opens = 0, closes = 0, refreshes = 0, flushes = 0;
  int lastCloseFlag = -1;
  // Starts at 1 for the test's own reference. A count back at 1 therefore means that the handles
  // and the wrapper gave up theirs.
  ULONG refCount = 1;

  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refCount; }
  ULONG Release() override { return --refCount; }  // owned by the test
  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override {
    // The offset is compared first because the unsigned subtraction would wrap for one past the
    // end. With 10 bytes of data, a read of 5 at offset 8 gives 2, and one at offset 10 gives 0.
    const std::size_t n =
        offset >= data.size() ? 0 : std::min<std::size_t>(count, data.size() - offset);
    std::copy_n(data.data() + offset, n, static_cast<char*>(buffer));
    *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override {
    *written = 0;
    // Refuses before anything is recorded or stored, so writeSizes lists accepted writes only,
    // with the halved length when shortWrites is set.
    if (FAILED(writeFailure)) return writeFailure;
    if (shortWrites) count /= 2;
    writeSizes.push_back(count);
    // A write beyond the end fills the gap with zeros, as a file would.
    if (data.size() < offset + count) data.resize(offset + count, '\0');
    std::copy_n(static_cast<const char*>(buffer), count, data.data() + offset);
    *written = count;
    return S_OK;
  }
  HRESULT Flush() override {
    ++flushes;
    return S_OK;
  }
  HRESULT SetSize(std::uint64_t size) override {
    data.resize(size, '\0');
    return S_OK;
  }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return STG_E_UNIMPLEMENTEDFUNCTION;
  }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return STG_E_UNIMPLEMENTEDFUNCTION;
  }
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t) override {
    stat->cbSize = data.size();
    return S_OK;
  }
  HRESULT Open(std::uint32_t, std::uint32_t, std::int64_t, std::int64_t*) override {
    ++opens;
    return S_OK;
  }
  HRESULT Close(int flag) override {
    ++closes;
    lastCloseFlag = flag;
    return S_OK;
  }
  // S_FALSE differs from the S_OK of the other calls, so a test can tell that this answer was
  // passed on and not made up by the wrapper.
  HRESULT Refresh() override {
    ++refreshes;
    return S_FALSE;
  }
};

class KROBufferedILockBytes2Test : public testing::Test {
 protected:
  // Wraps _inner with a buffer of the given size.
  LockBytes Wrap(std::int64_t size) {
    // The handle takes its own reference to _inner. After wrapping, the wrapper holds one instead,
    // so the count stays at 2.
    LockBytes lb(&_inner);
    EXPECT_HR(S_OK, KROILockBytes2Services::WrapInBufferedILockBytes2(lb, size));
    return lb;
  }
  HRESULT Write(LockBytes& lb, std::uint64_t offset, const std::string& text) {
    ULONG written = 0;
    const HRESULT hr = lb->WriteAt(offset, text.data(), static_cast<ULONG>(text.size()), &written);
    // The count must agree with the result: the full length on success, 0 on failure, with no
    // partial count.
    EXPECT_EQ(SUCCEEDED(hr) ? text.size() : 0u, written);
    return hr;
  }
  // Belongs to the fixture and so outlives the handles local to a test body, whose last release
  // may still write into it.
  MemoryLockBytes _inner;
};

TEST_F(KROBufferedILockBytes2Test, GathersSequentialWritesIntoBufferSizedOnes) {
  LockBytes lb = Wrap(100);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string chunk = Pattern(10, static_cast<unsigned>(i));
    ASSERT_HR(S_OK, Write(lb, expected.size(), chunk));
    expected += chunk;
  }
  // Nine full buffers went through; the tenth waits for Flush.
  EXPECT_EQ(std::vector<std::size_t>(9, 100), _inner.writeSizes);
  // The last 100 of the 1000 bytes are still held, because a full buffer is written only when the
  // next write needs room. Flush writes them and then flushes the inner object once.
  ASSERT_HR(S_OK, lb->Flush());
  EXPECT_EQ(1, _inner.flushes);
  EXPECT_EQ(expected, _inner.data);
  // A write of the buffer's size or more goes straight through, in one piece.
  ASSERT_HR(S_OK, Write(lb, expected.size(), std::string(250, 'L')));
  EXPECT_EQ(250u, _inner.writeSizes.back());
}

TEST_F(KROBufferedILockBytes2Test, FlushAndCloseReportAFailedWriteThroughAndKeepTheBytes) {
  LockBytes lb = Wrap(64);
  ASSERT_HR(S_OK, Write(lb, 0, "buffered bytes"));
  _inner.writeFailure = STG_E_MEDIUMFULL;
  EXPECT_HR(STG_E_MEDIUMFULL, lb->Flush());
  // The inner flush must not be reached when writing the buffer fails.
  EXPECT_EQ(0, _inner.flushes);
  // The write that needs the buffer written through reports it too, and is not taken.
  EXPECT_HR(STG_E_MEDIUMFULL, Write(lb, 100, "elsewhere"));
  // Once the storage accepts writes again, nothing was lost.
  _inner.writeFailure = S_OK;
  EXPECT_HR(S_OK, lb->Flush());
  EXPECT_EQ("buffered bytes", _inner.data);

  // Offset 14 is the length of "buffered bytes", so this text continues directly behind it.
  ASSERT_HR(S_OK, Write(lb, 14, " and more"));
  _inner.writeFailure = STG_E_WRITEFAULT;
  EXPECT_HR(STG_E_WRITEFAULT, lb->Close(5));
  // Close still closes the inner storage, and the dropped bytes are not written later.
  EXPECT_EQ(1, _inner.closes);
  EXPECT_EQ(5, _inner.lastCloseFlag);
  // Writes are accepted again before the last release, so bytes kept by mistake after Close would
  // now appear in the data.
  _inner.writeFailure = S_OK;
  lb.Reset();
  EXPECT_EQ("buffered bytes", _inner.data);
  EXPECT_EQ(1u, _inner.refCount);
}

TEST_F(KROBufferedILockBytes2Test, AShortWriteThroughIsAFailure) {
  LockBytes lb = Wrap(64);
  ASSERT_HR(S_OK, Write(lb, 0, "twenty bytes of data"));
  _inner.shortWrites = true;
  // The inner object takes 10 of the 20 bytes and still answers S_OK, so the wrapper has to
  // compare the count and not just the result.
  EXPECT_HR(STG_E_WRITEFAULT, lb->Flush());
  EXPECT_HR(STG_E_WRITEFAULT, lb->Close(0));
}

TEST_F(KROBufferedILockBytes2Test, ReadsAndSetSizeReportAFailedWriteThrough) {
  LockBytes lb = Wrap(64);
  ASSERT_HR(S_OK, Write(lb, 0, "pending"));
  _inner.writeFailure = STG_E_ACCESSDENIED;
  char buffer[8];
  // Starts at a value other than 0, so the 0 expected below must come from the failed ReadAt.
  ULONG read = 5;
  EXPECT_HR(STG_E_ACCESSDENIED, lb->ReadAt(0, buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
  EXPECT_HR(STG_E_ACCESSDENIED, lb->SetSize(3));
  // Stat needs no write: it counts the buffered bytes.
  KROSTATSTG stat;
  ASSERT_HR(S_OK, lb->Stat(&stat, 0));
  // Seven is the length of "pending": the refused SetSize(3) has not cut the buffered bytes.
  EXPECT_EQ(7u, stat.cbSize);
  EXPECT_TRUE(_inner.data.empty());
}

TEST_F(KROBufferedILockBytes2Test, LastReleaseWritesThroughAndReleasesTheInner) {
  {
    LockBytes lb = Wrap(64);
    EXPECT_EQ(2u, _inner.refCount);  // the test's own and the wrapper's
    ASSERT_HR(S_OK, Write(lb, 0, "kept at release"));
    LockBytes second = lb;  // only the last Release writes
    lb.Reset();
    // The second handle still keeps the wrapper alive, so dropping the first must write nothing.
    EXPECT_TRUE(_inner.data.empty());
  }
  EXPECT_EQ("kept at release", _inner.data);
  EXPECT_EQ(1u, _inner.refCount);
}

TEST_F(KROBufferedILockBytes2Test, ForwardsOpenCloseRefreshAndLocks) {
  LockBytes lb = Wrap(64);
  EXPECT_HR(S_OK, lb->Open(0x8001, 2, 0, nullptr));
  EXPECT_EQ(1, _inner.opens);
  EXPECT_HR(S_FALSE, lb->Refresh());
  EXPECT_EQ(1, _inner.refreshes);
  EXPECT_HR(STG_E_UNIMPLEMENTEDFUNCTION, lb->LockRegion(0, 1, 0));
  EXPECT_HR(STG_E_UNIMPLEMENTEDFUNCTION, lb->UnlockRegion(0, 1, 0));
  EXPECT_HR(S_OK, lb->Close(0));
  EXPECT_EQ(1, _inner.closes);
  // A closed wrapper may be opened and written again.
  EXPECT_HR(S_OK, lb->Open(0x8001, 2, 0, nullptr));
  ASSERT_HR(S_OK, Write(lb, 0, "again"));
  EXPECT_HR(S_OK, lb->Close(0));
  EXPECT_EQ("again", _inner.data);
}

TEST_F(KROBufferedILockBytes2Test, AnswersItsInterfacesWithItself) {
  LockBytes lb = Wrap(64);
  for (const IID* iid : {&IID_KROILockBytes2, &IID_KROILockBytes, &IID_KROIUnknown}) {
    void* out = nullptr;
    ASSERT_HR(S_OK, lb->QueryInterface(*iid, &out));
    EXPECT_EQ(static_cast<void*>(lb.Get()), out);
    // Gives back the reference that the successful QueryInterface added; without it the wrapper
    // would outlive the test.
    static_cast<KROILockBytes2*>(out)->Release();
  }
  const IID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Starts non-null, so the null expected below must have been stored by the refused call.
  void* out = &_inner;
  EXPECT_HR(E_NOINTERFACE, lb->QueryInterface(other, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(KROBufferedILockBytes2Test, WrappingRefusesBadArgumentsAndLeavesTheLockBytes) {
  LockBytes none;
  EXPECT_HR(E_INVALIDARG, KROILockBytes2Services::WrapInBufferedILockBytes2(none, 64));
  EXPECT_FALSE(none);
  LockBytes lb(&_inner);
  // The last size is 2 to the power of 32, one more than a 32-bit count can hold.
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x100000000}}) {
    EXPECT_HR(E_INVALIDARG, KROILockBytes2Services::WrapInBufferedILockBytes2(lb, size));
    EXPECT_EQ(&_inner, lb.Get());
  }
  // The test's reference and that of lb remain, so the refused calls kept none.
  EXPECT_EQ(2u, _inner.refCount);
}

// Each thread fills its own 65536 bytes with 65 writes of 1000 and a last one of 536. The threads
// take turns in any order, so the shared buffer keeps meeting writes that don't continue its run.
TEST(KROBufferedILockBytes2Threads, ConcurrentWritersOfDisjointRegionsLoseNothing) {
  kro_test::TempDir dir;
  const std::string path = (dir.path() / "shared").string();
  LockBytes lb = FileLockBytes(path);
  ASSERT_HR(S_OK, KROILockBytes2Services::WrapInBufferedILockBytes2(lb, 4096));
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  constexpr int kThreads = 4;
  constexpr std::size_t kRegion = 64 * 1024, kChunk = 1000;
  std::string expected;
  for (int t = 0; t < kThreads; ++t) expected += Pattern(kRegion, 100 + t);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is copied because the loop changes it while threads run. The rest is captured by
    // reference, which holds because the threads are joined before those variables go, and they
    // only read expected.
    threads.emplace_back([&, t] {
      for (std::size_t at = 0; at < kRegion; at += kChunk) {
        const std::size_t n = std::min(kChunk, kRegion - at);
        const std::size_t offset = t * kRegion + at;
        ULONG written = 0;
        EXPECT_HR(S_OK,
                  lb->WriteAt(offset, expected.data() + offset, static_cast<ULONG>(n), &written));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_TRUE(expected == kro_test::ReadFile(path));
}

}  // namespace
