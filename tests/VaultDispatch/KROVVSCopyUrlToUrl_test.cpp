/*
 * Copies streams between files in a temporary folder and "tvvs" streams kept by the test plug-in,
 * then compares the bytes at both ends. The fixture registers the plug-in's component before a
 * test body runs, because component URLs have no server until then. The probe is the shared state:
 * tests seed streams through it, read back what was stored and look at the recorded opens and
 * writes. The failure cases check the result code and also what is left behind, so that a failed
 * copy neither harms an existing stream nor leaves a partial one.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "VaultDispatchFixture.h"

namespace vault_dispatch {
namespace {

using kro_test::ReadFile;

// A fixed seed gives the same bytes on every run, and content without a pattern makes a lost,
// repeated or swapped chunk show up in a comparison.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class CopyUrlToUrl : public VaultDispatchTest {
 protected:
  void SetUp() override {
    VaultDispatchTest::SetUp();
    ASSERT_HR(S_OK, Register());
  }
  KROVVSUrl File(const char* name) const {
    return KROVVSUrl::FromFilePath((_dir.path() / name).string());
  }
  void Write(const char* name, const std::string& content) const {
    std::ofstream(_dir.path() / name, std::ios::binary | std::ios::trunc) << content;
  }
  // The marker text keeps a stream that was never stored apart from one stored with no bytes.
  std::string Stored(const char* url) const {
    std::string content;
    return _probe->Stored(url, content) ? content : "<nothing stored>";
  }

  kro_test::TempDir _dir;
};

constexpr std::size_t kMiB = 1024 * 1024;

// The size is no multiple of 1 MiB, so the copy has to end with a partial chunk of 12345 bytes.
TEST_F(CopyUrlToUrl, CopiesALargeFileIntoAFileReplacingWhatWasThere) {
  const std::string content = RandomBytes(5 * kMiB + 12345, 1);
  Write("source.bin", content);
  Write("target.bin", std::string(7 * kMiB, 'x'));  // longer: must not leave a tail
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::CopyUrlToUrl(File("source.bin"), File("target.bin"),
                                                          nullptr));
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(ReadFile(_dir.path() / "target.bin") == content);
  EXPECT_TRUE(ReadFile(_dir.path() / "source.bin") == content);

  // An empty source is a valid copy: it must still replace the 5 MiB target with a file of 0
  // bytes.
  Write("empty.bin", "");
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::CopyUrlToUrl(File("empty.bin"), File("target.bin"),
                                                          nullptr));
  EXPECT_EQ(0u, std::filesystem::file_size(_dir.path() / "target.bin"));
}

// 3 MiB + 7 bytes take three full chunks and one of 7 bytes, so the largest write the component
// sees is exactly 1 MiB.
TEST_F(CopyUrlToUrl, ARoundTripThroughAComponentStreamKeepsEveryByteInChunks) {
  const std::string content = RandomBytes(3 * kMiB + 7, 2);
  Write("source.bin", content);
  KROVVSTransaction transaction;
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::CopyUrlToUrl(File("source.bin"), Url("tvvs:round"),
                                                          &transaction));
  EXPECT_TRUE(Stored("tvvs:round") == content);
  EXPECT_EQ(1 * kMiB, _probe->LargestWrite()) << "bytes move in chunks of 1 MiB";
  // File URLs do not reach the component, so the last recorded open is that of the target, and it
  // must carry the caller's transaction.
  EXPECT_EQ(&transaction, _probe->OpenCalls().back().transaction);

  ASSERT_HR(S_OK,
            KROVVSUrlAndStreamManager::CopyUrlToUrl(Url("tvvs:round"), File("back.bin"), nullptr));
  EXPECT_TRUE(ReadFile(_dir.path() / "back.bin") == content);
}

// Here what becomes the test's name suffix, so it may hold only letters, digits and underscores.
struct FailingTarget {
  const char* what;
  const char* url;
  HRESULT result;
};

class FailingComponentTargets : public CopyUrlToUrl,
                                public testing::WithParamInterface<FailingTarget> {};

// At 2 MiB + 1 the source needs more than one chunk. Whatever the component had received before
// the failure must not count as stored.
TEST_P(FailingComponentTargets, AreReportedAndStoreNothing) {
  Write("source.bin", RandomBytes(2 * kMiB + 1, 3));
  EXPECT_HR(GetParam().result, KROVVSUrlAndStreamManager::CopyUrlToUrl(
                                   File("source.bin"), Url(GetParam().url), nullptr));
  EXPECT_EQ("<nothing stored>", Stored(GetParam().url));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingComponentTargets,
    testing::Values(FailingTarget{"close_fails", "tvvs:fail-close-1", STG_E_WRITEFAULT},
                    FailingTarget{"short_write", "tvvs:short-write-1", STG_E_WRITEFAULT},
                    FailingTarget{"unserved_scheme", "nosuch:x", E_NOTIMPL}),
    [](const testing::TestParamInfo<FailingTarget>& param) { return param.param.what; });

// The source is three chunks long, so a read can fail after bytes have already been copied; even
// then the target's name must not appear.
TEST_F(CopyUrlToUrl, AReadFailureLeavesNoPartialFileUnderTheTargetName) {
  _probe->Store("tvvs:fail-read-1", RandomBytes(3 * kMiB, 4));
  EXPECT_HR(STG_E_READFAULT, KROVVSUrlAndStreamManager::CopyUrlToUrl(Url("tvvs:fail-read-1"),
                                                                     File("target.bin"), nullptr));
  EXPECT_FALSE(std::filesystem::exists(_dir.path() / "target.bin"));
}

// A missing source has to be noticed before the target is replaced, or "kept" would be lost.
TEST_F(CopyUrlToUrl, AMissingSourceLeavesTheTargetUntouched) {
  Write("target.bin", "kept");
  EXPECT_HR(STG_E_FILENOTFOUND, KROVVSUrlAndStreamManager::CopyUrlToUrl(
                                    File("absent.bin"), File("target.bin"), nullptr));
  EXPECT_EQ("kept", ReadFile(_dir.path() / "target.bin"));
  EXPECT_HR(STG_E_FILENOTFOUND, KROVVSUrlAndStreamManager::CopyUrlToUrl(Url("tvvs:never-written"),
                                                                        Url("tvvs:t"), nullptr));
  EXPECT_EQ("<nothing stored>", Stored("tvvs:t"));
}

// Only failure as such is required here, not a particular code.
TEST_F(CopyUrlToUrl, ATargetThatCannotBeCreatedIsReported) {
  Write("source.bin", "abc");
  EXPECT_TRUE(FAILED(KROVVSUrlAndStreamManager::CopyUrlToUrl(File("source.bin"),
                                                             File("no-dir/target.bin"), nullptr)));
  EXPECT_EQ("abc", ReadFile(_dir.path() / "source.bin"));
}

// The same file is given as a plain path, with "/./" and with a backslash, so comparing the texts
// of the URLs would not be enough. Opening such a target for replacement could destroy the source,
// hence the refusal before any copying.
TEST_F(CopyUrlToUrl, CopyingAStreamOntoItselfIsRefusedAndLosesNothing) {
  Write("a.bin", "precious");
  const std::string dir = _dir.str();
  for (const KROVVSUrl& same : {File("a.bin"), KROVVSUrl::FromFilePath(dir + "/./a.bin"),
                                KROVVSUrl::FromFilePath(dir + "\\a.bin")}) {
    EXPECT_HR(E_INVALIDARG, KROVVSUrlAndStreamManager::CopyUrlToUrl(File("a.bin"), same, nullptr))
        << same.ToUnicodeString().str();
  }
  EXPECT_EQ("precious", ReadFile(_dir.path() / "a.bin"));
  _probe->Store("tvvs:s", "also precious");
  EXPECT_HR(E_INVALIDARG,
            KROVVSUrlAndStreamManager::CopyUrlToUrl(Url("tvvs:s"), Url("tvvs:s"), nullptr));
  EXPECT_EQ("also precious", Stored("tvvs:s"));
  // An empty source URL gets the same code, though it names no stream at all.
  EXPECT_HR(E_INVALIDARG,
            KROVVSUrlAndStreamManager::CopyUrlToUrl(KROVVSUrl(), File("a.bin"), nullptr));
}

}  // namespace
}  // namespace vault_dispatch
