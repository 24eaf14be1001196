/*
 * Drives an output stream source that pairs vault URLs with destination URLs and hands out lock
 * bytes by name. The fixture builds both arrays in step, so entry i of one belongs to entry i of
 * the other, and each test writes through a handed-out object and reads the destination file back.
 * Names come either from the marshalled vault URLs or from the position in the list, depending on
 * the last constructor argument. Errors in the lists surface through InitResult, which has to be
 * asked after construction. References belong to the caller, and the concurrency test counts them
 * exactly.
 */
#include "KROTSVVSURLOutputStreamSource.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KROFile.h"
#include "KROILockBytes2.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROOmxArray.h"
#include "KROOmxSR.h"
#include "KROPLMxVVSUtility.h"
#include "KROTestSupport.h"
#include "KROVVSUrl.h"

namespace {

using kro_test::StdoutCapture;
using kro_test::TempDir;
namespace fs = std::filesystem;
using Source = KROTSVVSURLOutputStreamSource;
using LB = KROOmxSR<KROILockBytes2>;

// The 30 fixed characters plus the two digits of 10 + i make an identifier of 32 characters, for
// example one ending in "ABCD11" for i = 1. The length holds for i from 0 to 89.
KROVVSUrl VaultUrl(int i) {
  return KROVVSUrl("zub", "",
                   KROUnicodeString("(0123456789ABCDEF0123456789ABCD" + std::to_string(10 + i) +
                                    ")SDv1(pdf,'Doc',1,1,'k','main')"));
}

std::string NameOf(const KROVVSUrl& url) {
  KROUnicodeString name;
  // The non-fatal check is needed here, since gtest's fatal assertions return without a value and
  // only fit void functions.
  EXPECT_HR(S_OK, GetMarshalledZUBUrl(url, name));
  return name.str();
}

// A fatal failure in here leaves only this helper and not the calling test, so the tests compare
// the file contents afterwards.
void WriteThrough(KROILockBytes2* lockBytes, const std::string& text) {
  ASSERT_NE(lockBytes, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG written = 0;
  ASSERT_HR(S_OK, lockBytes->WriteAt(0, text.data(), static_cast<ULONG>(text.size()), &written));
  ASSERT_HR(S_OK, lockBytes->Close(0));
}

LB Get(Source& source, const std::string& name, HRESULT expected = S_OK) {
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(expected, source.getOutStream(raw, KROSysTSUnicodeString(name.c_str()), 0));
  // Takes over the reference that getOutStream returned without adding another, so the caller's
  // smart pointer gives it back. After a failure it wraps null.
  return LB::Adopt(raw);
}

class TSURLOutputStreamSource : public testing::Test {
 protected:
  // Counts from 1 because KROOmxArray is indexed from 1; vault[i], dest[i] and Out(i) then all
  // mean the same pair.
  void Build(int n) {
    for (int i = 1; i <= n; ++i) {
      vault.Append(VaultUrl(i));
      dest.Append(KROVVSUrl::FromFilePath(KROUnicodeString(Out(i).string())));
    }
  }
  fs::path Out(int i) const { return dir.path() / ("out" + std::to_string(i)); }

  TempDir dir;
  // Initialised from dir, which therefore has to stay declared above it.
  KROUnicodeString tmp{dir.str()};
  KROOmxArray<KROVVSUrl> vault;
  KROOmxArray<KROVVSUrl> dest;
};

TEST_F(TSURLOutputStreamSource, NamesAreMarshalledNamesWithoutStreamIdentifierNaming) {
  Build(2);
  Source source(dest, vault, tmp, false, false);
  ASSERT_HR(S_OK, source.InitResult());
  EXPECT_EQ(2, source.getStreamCount());
  EXPECT_EQ(2, source.getOutputSourceNb());
  // Asking for the second name first shows that the name, and not the order of the requests, picks
  // the destination. The temporary smart pointer lives until the end of the statement, so the raw
  // pointer stays valid during the write.
  WriteThrough(Get(source, NameOf(vault[2])).Get(), "two");
  WriteThrough(Get(source, NameOf(vault[1])).Get(), "one");
  EXPECT_EQ("one", kro_test::ReadFile(Out(1)));
  EXPECT_EQ("two", kro_test::ReadFile(Out(2)));
}

// With naming requested and the framework's flag off (this process does not set it),
// the names are 1, 2, ... in destination order.
TEST_F(TSURLOutputStreamSource, NamesAreNumbersWithNamingRequestedAndTheFrameworkFlagOff) {
  Build(3);
  Source source(dest, vault, tmp, false, true);
  ASSERT_HR(S_OK, source.InitResult());
  for (int i = 1; i <= 3; ++i)
    WriteThrough(Get(source, std::to_string(i)).Get(), "n" + std::to_string(i));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ("n" + std::to_string(i), kro_test::ReadFile(Out(i)));
  // Once the entries are numbered, the marshalled name finds nothing.
  Get(source, NameOf(vault[1]), E_FAIL);
}

// getOutStream cuts a name before its first "/" unless the "/" comes first;
// getCorelatedOutStream never cuts and writes nothing.
TEST_F(TSURLOutputStreamSource, OnlyGetOutStreamCutsAtTheFirstSlash) {
  Build(1);
  Source source(dest, vault, tmp, false, true);
  LB cut = Get(source, "1/part/other");
  EXPECT_TRUE(cut);
  StdoutCapture out;
  // With the slash in first place nothing is cut, so the whole "/1" is looked up and not found.
  Get(source, "/1", E_FAIL);
  EXPECT_EQ("getOutStream -> getOutputStreamILB2 failed \n", out.Take());

  StdoutCapture quiet;
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(E_FAIL, source.getCorelatedOutStream(raw, KROSysTSUnicodeString("1/part")));
  EXPECT_EQ(nullptr, raw);
  ASSERT_HR(S_OK, source.getCorelatedOutStream(raw, KROSysTSUnicodeString("1")));
  LB whole = LB::Adopt(raw);
  // Comparing addresses shows that both calls reach the same entry and do not open the destination
  // twice.
  EXPECT_EQ(cut.Get(), whole.Get());
  EXPECT_EQ("", quiet.Take());
}

// The inherited entry points of the base (plain strings) reach the same lookups.
TEST_F(TSURLOutputStreamSource, TheInheritedEntryPointsForward) {
  Build(1);
  Source source(dest, vault, tmp, false, true);
  KROOutputStreamSource& plain = source;
  KROILockBytes2* raw = nullptr;
  ASSERT_HR(S_OK, plain.getOutStream(raw, KROUnicodeString("1/x"), 0));
  LB first = LB::Adopt(raw);
  ASSERT_HR(S_OK, plain.getCorelatedOutStream(raw, KROUnicodeString("1")));
  LB second = LB::Adopt(raw);
  EXPECT_EQ(first.Get(), second.Get());
}

// A destination that cannot be opened gets no entry: its name fails with the message,
// the others work, and the source stays usable (also when it is the last one).
TEST_F(TSURLOutputStreamSource, ADestinationThatCannotBeOpenedFailsOnlyItsName) {
  Build(3);
  dest[1] = KROVVSUrl("http", "", "//server/a");
  dest[3] = KROVVSUrl("http", "", "//server/c");
  Source source(dest, vault, tmp, false, true);
  // Destinations that cannot be opened do not count as a failed construction, not even when the
  // last one is among them.
  EXPECT_HR(S_OK, source.InitResult());
  StdoutCapture out;
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(E_FAIL, source.getOutStream(raw, KROSysTSUnicodeString("1"), 0));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ("getOutStream -> getOutputStreamILB2 failed \n", out.Take());
  // The failed first destination leaves a gap and does not shift the numbers: "2" still means the
  // second file.
  WriteThrough(Get(source, "2").Get(), "two");
  EXPECT_EQ("two", kro_test::ReadFile(Out(2)));
  Get(source, "3", E_FAIL);
}

TEST_F(TSURLOutputStreamSource, ArraysOfDifferentSizesFailTheConstruction) {
  Build(2);
  vault.Append(VaultUrl(3));
  StdoutCapture out;
  Source source(dest, vault, tmp, false, false);
  EXPECT_HR(E_INVALIDARG, source.InitResult());
  EXPECT_EQ("iVVSURLList.Size() != idestURLList.Size() in KROTSVVSURLOutputStreamSource::_Init\n",
            out.Take());
  // A mismatch in size must be noticed before any destination is created on disk.
  EXPECT_FALSE(fs::exists(Out(1)));
}

TEST_F(TSURLOutputStreamSource, ANameThatCannotBeMadeFailsTheConstruction) {
  Build(2);
  // An empty body cannot be marshalled. Since the names come from the vault URLs here, that
  // E_INVALIDARG becomes the result of the construction.
  vault[2] = KROVVSUrl("zub", "", "");
  StdoutCapture out;
  Source source(dest, vault, tmp, false, false);
  EXPECT_HR(E_INVALIDARG, source.InitResult());
  EXPECT_EQ("KROTSVVSURLOutputStreamSource::_Init failed in KROTSVVSURLOutputStreamSource::_Init\n",
            out.Take());
}

TEST_F(TSURLOutputStreamSource, PointerListsBehaveLikeArrays) {
  Build(2);
  KROListPtrKROVVSUrl destList;
  KROListPtrKROVVSUrl vaultList;
  for (int i = 1; i <= 2; ++i) {
    // The lists hold addresses of the fixture's own elements, so both arrays must stay as they are
    // while the lists are in use.
    destList.Append(&dest[i]);
    vaultList.Append(&vault[i]);
  }
  Source source(destList, vaultList, tmp, false, false);
  ASSERT_HR(S_OK, source.InitResult());
  EXPECT_EQ(2, source.getStreamCount());
  WriteThrough(Get(source, NameOf(vault[2])).Get(), "two");
  EXPECT_EQ("two", kro_test::ReadFile(Out(2)));
}

TEST_F(TSURLOutputStreamSource, AnEmptySlotInEitherPointerListFailsTheConstruction) {
  Build(2);
  // Round 0 puts the null into the destination list and round 1 into the vault list. Both lists
  // keep two entries, so it is the null itself that is caught and not a difference in size.
  for (int empty : {0, 1}) {
    KROListPtrKROVVSUrl destList;
    KROListPtrKROVVSUrl vaultList;
    destList.Append(&dest[1]);
    destList.Append(empty == 0 ? nullptr : &dest[2]);
    vaultList.Append(&vault[1]);
    vaultList.Append(empty == 1 ? nullptr : &vault[2]);
    Source source(destList, vaultList, tmp, false, false);
    EXPECT_HR(E_INVALIDARG, source.InitResult());
    // The first pair is complete, yet its name must not be served after a failed construction.
    Get(source, NameOf(vault[1]), E_FAIL);
  }
}

// A reference handed out stays valid after the source is gone.
TEST_F(TSURLOutputStreamSource, AHandedOutLockBytesOutlivesTheSource) {
  Build(1);
  LB kept;
  {
    Source source(dest, vault, tmp, false, true);
    kept = Get(source, "1");
  }
  WriteThrough(kept.Get(), "after");
  EXPECT_EQ("after", kro_test::ReadFile(Out(1)));
}

// Threads asking for the same name at once all receive the same object, each with its
// own reference; archives made at once are all listed, each under its own name.
TEST_F(TSURLOutputStreamSource, ConcurrentRequestsShareTheObjectAndListEveryArchive) {
  Build(2);
  Source source(dest, vault, tmp, false, true);
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  // Sized before the threads start, and each thread appends only to its own inner vector, so the
  // test needs no lock of its own.
  std::vector<std::vector<LB>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&source, &got, t] {
      for (int r = 0; r < kRounds; ++r) {
        KROILockBytes2* raw = nullptr;
        // A failed request is simply not stored; it shows up after the join as a list shorter than
        // kRounds.
        if (SUCCEEDED(source.getOutStream(raw, KROSysTSUnicodeString("1"), 0)))
          got[t].push_back(LB::Adopt(raw));
        // Rounds 0, 10, 20, 30 and 40 ask for an archive, which makes 5 per thread and 40 in all.
        // Every request uses the name "z", so the distinct paths have to come from the source.
        if (r % 10 == 0 && SUCCEEDED(source.getOutStream(raw, KROSysTSUnicodeString("z"), 1))) {
          LB::Adopt(raw);
        }
      }
    });
  }
  // The results may be read only after all threads have ended.
  for (std::thread& t : threads) t.join();

  KROILockBytes2* shared = nullptr;
  for (const auto& perThread : got) {
    ASSERT_EQ(static_cast<std::size_t>(kRounds), perThread.size());
    for (const LB& lb : perThread) {
      if (!shared) shared = lb.Get();
      EXPECT_EQ(shared, lb.Get());
    }
  }
  // Every reference was a reference of its own: all handed-out ones plus the map's.
  const ULONG count = shared->AddRef();
  shared->Release();
  // 8 times 50 handed-out references, one held by the map and the one just added by AddRef make
  // 402.
  EXPECT_EQ(static_cast<ULONG>(kThreads * kRounds + 2), count);

  const KROSysTSVectorOfUnicodeString archives = source.getZOutStreams();
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kRounds / 10), archives.size());
  std::set<std::string> unique;
  for (const auto& a : archives) unique.insert(a.ConvertToChar());
  EXPECT_EQ(archives.size(), unique.size());
}

TEST_F(TSURLOutputStreamSource, ArchivesAreListedInOrderEvenWhenCreationFails) {
  Build(0);
  // The byte 0xFF does not occur in valid UTF-8, so no archive can be created under this path. The
  // path is listed all the same.
  KROUnicodeString bad(dir.str() + "/bad\xff");
  Source source(dest, vault, bad, false, false);
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(E_FAIL, source.getOutStream(raw, KROSysTSUnicodeString("z"), 1));
  EXPECT_EQ(nullptr, raw);
  Source good(dest, vault, tmp, false, false);
  ASSERT_HR(S_OK, good.getOutStream(raw, KROSysTSUnicodeString("z"), 1));
  LB::Adopt(raw);
  ASSERT_EQ(1u, source.getZOutStreams().size());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The backslash is what the source puts between the temporary path and the archive's name.
  EXPECT_EQ(0, std::string(source.getZOutStreams()[0].ConvertToChar()).rfind(bad.str() + "\\", 0));
  ASSERT_EQ(1u, good.getZOutStreams().size());
  const std::string path = good.getZOutStreams()[0].ConvertToChar();
  EXPECT_EQ(".zip", path.substr(path.size() - 4));
}

}  // namespace
