/*
 * Takes URLs through OpenConnection to lock bytes that read and write real files, and through
 * ReleaseURL to the deletion of the file. Opening a connection for a file URL does not touch the
 * file; creation and the error for a missing file come only with Open on the lock bytes. The
 * parameterised cases cover URLs that both entry points refuse, with the soft components reset
 * around them.
 */
#include "KROVVSUrlAndStreamManager.h"

#include <fstream>
#include <sstream>
#include <string>

#include "KROTestSupport.h"

namespace {

using kro_test::ReadFile;

class KROVVSUrlAndStreamManagerTest : public testing::Test {
 protected:
  kro_test::TempDir _dir;
  KROVVSUrl FileUrl(const char* name) const {
    return KROVVSUrl::FromFilePath((_dir.path() / name).string());
  }
};

TEST_F(KROVVSUrlAndStreamManagerTest, AFileUrlGivesLockBytesThatReadTheFile) {
  std::string content(70000, '\0');
  // The factor 7 is odd, so the pattern runs through all 256 byte values, zero included, before it
  // repeats. Text handling or a stop at a zero byte would change the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(_dir.path() / "source.bin", std::ios::binary) << content;

  KROVVSURLConnection connection;
  const KROVVSUrl url = FileUrl("source.bin");
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr));
  EXPECT_EQ(url, connection.GetUrl());

  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
  ASSERT_NE(nullptr, lockBytes);
  // One reference is the connection's, one is ours: none was left behind by the opening.
  EXPECT_EQ(3u, lockBytes->AddRef());
  // AddRef was called only to learn the count, so this undoes it and leaves two references.
  lockBytes->Release();

  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr));
  KROSTATSTG stat;
  ASSERT_HR(S_OK, lockBytes->Stat(&stat, 1));
  EXPECT_EQ(content.size(), stat.cbSize);
  std::string read;
  char chunk[4096];
  // The end of the file is S_OK with zero bytes, not an error. With full reads, 70000 bytes take
  // 17 chunks of 4096 (69632), one of 368 and a final empty one. The offset advances by what was
  // really read, so short reads work too.
  for (std::uint64_t offset = 0;;) {
    ULONG got = 0;
    ASSERT_HR(S_OK, lockBytes->ReadAt(offset, chunk, sizeof chunk, &got));
    if (got == 0) break;
    read.append(chunk, got);
    offset += got;
  }
  EXPECT_EQ(content, read);
  EXPECT_HR(S_OK, lockBytes->Close(0));
  // After our reference is gone the remaining one belongs to the connection, which releases it
  // when it is destroyed.
  EXPECT_EQ(1u, lockBytes->Release());
}

TEST_F(KROVVSUrlAndStreamManagerTest, LockBytesOfANewFileUrlWriteTheFile) {
  KROVVSURLConnection connection;
  ASSERT_HR(S_OK,
            KROVVSUrlAndStreamManager::OpenConnection(FileUrl("new.bin"), connection, nullptr));
  // Nothing is created before the lock bytes are opened.
  EXPECT_FALSE(std::filesystem::exists(_dir.path() / "new.bin"));
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ULONG written = 0;
  ASSERT_HR(S_OK, lockBytes->WriteAt(0, "payload", 7, &written));
  // The lock bytes are closed before the file is read back, so the check sees the finished
  // content.
  EXPECT_HR(S_OK, lockBytes->Close(0));
  lockBytes->Release();
  EXPECT_EQ("payload", ReadFile(_dir.path() / "new.bin"));
}

TEST_F(KROVVSUrlAndStreamManagerTest, AMissingFileIsReportedWhenTheLockBytesAreOpened) {
  KROVVSURLConnection connection;
  ASSERT_HR(S_OK,
            KROVVSUrlAndStreamManager::OpenConnection(FileUrl("absent.bin"), connection, nullptr));
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
  // OpenConnection succeeded for the absent file, so a caller has to check the result of Open to
  // notice that it is missing.
  EXPECT_HR(STG_E_FILENOTFOUND, lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr));
  lockBytes->Release();
}

struct RefusedUrl {
  const char* what;
  KROVVSUrl url;
  HRESULT openResult;
};

// With a configuration that registers no soft component, so that no plug-in serves the
// vault schemes in this program.
class RefusedUrls : public testing::TestWithParam<RefusedUrl> {
 protected:
  void SetUp() override {
    // Drops what an earlier test may have registered, so that the configuration written next
    // decides which schemes are served. TearDown does the same so that this empty configuration
    // does not carry over to later tests.
    KROVVSUrlAndStreamManager::UnregisterSoftComponents();
    std::ofstream(_settings.path() / "Vault.json") << R"({"softComponents": []})";
  }
  void TearDown() override { KROVVSUrlAndStreamManager::UnregisterSoftComponents(); }

  kro_test::TempDir _settings;
  // Must stay declared after _settings, since members are initialised in that order and this one
  // uses its path. The variable is set during construction, before SetUp writes Vault.json.
  kro_test::ScopedEnv _settingsDir{"KRO_SETTINGS_DIR", _settings.str()};
};

TEST_P(RefusedUrls, LeaveTheConnectionAsItWas) {
  KROVVSURLConnection connection;
  EXPECT_HR(GetParam().openResult,
            KROVVSUrlAndStreamManager::OpenConnection(GetParam().url, connection, nullptr));
  KROILockBytes2* lockBytes = nullptr;
  EXPECT_HR(E_FAIL, connection.GetILockBytes2(lockBytes));
  EXPECT_FALSE(connection.GetUrl().IsSet());
  // ReleaseURL refuses the same URLs with the same codes, and deletes nothing.
  EXPECT_HR(GetParam().openResult, KROVVSUrlAndStreamManager::ReleaseURL(GetParam().url, nullptr));
}

// E_INVALIDARG marks a URL that is unusable in itself, E_NOTIMPL one whose scheme nobody serves.
// "FILE" falls in the second group because schemes are compared with case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUrls,
    testing::Values(RefusedUrl{"empty", KROVVSUrl(), E_INVALIDARG},
                    RefusedUrl{"file without path", KROVVSUrl("file", "", ""), E_INVALIDARG},
                    RefusedUrl{"unserved scheme", KROVVSUrl("zub", "", "(0123)SDv1(x)"), E_NOTIMPL},
                    RefusedUrl{"scheme in other case", KROVVSUrl("FILE", "", "/tmp/x"), E_NOTIMPL}),
    [](const testing::TestParamInfo<RefusedUrl>& param) {
      // GoogleTest allows only letters, digits and underscores in these names, so "file without
      // path" becomes "file_without_path".
      std::string name = param.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST_F(KROVVSUrlAndStreamManagerTest, ReleaseURLDeletesTheFileBehindAFileUrl) {
  const std::filesystem::path file = _dir.path() / "temp.bin";
  std::ofstream(file) << "x";
  const KROVVSUrl url = FileUrl("temp.bin");
  EXPECT_HR(S_OK, KROVVSUrlAndStreamManager::ReleaseURL(url, nullptr));
  EXPECT_FALSE(std::filesystem::exists(file));
  // The second release finds no file and says so, so a repeated release is not silently accepted.
  EXPECT_HR(STG_E_FILENOTFOUND, KROVVSUrlAndStreamManager::ReleaseURL(url, nullptr));
}

}  // namespace
