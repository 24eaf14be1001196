/*
 * Follows a path with backslash separators through conversion to a URL and back, then through
 * opening, writing and releasing the file behind it. The conversion keeps the text unchanged,
 * while the file operations reach the matching directory and file on this platform.
 */
#include "KROVVSUrlUtils.h"

#include <filesystem>
#include <fstream>

#include "KROTestSupport.h"
#include "KROVVSUrlAndStreamManager.h"

namespace {

using kro_test::ReadFile;

// Temporary files of the lock bytes are named with "\" separators (the same text serves
// Windows hosts): their file URLs must reach the file that path names here.
TEST(KROVVSUrlUtilsTemporaryFiles, AFileUrlOfABackslashPathReachesThatFile) {
  kro_test::TempDir dir;
  // The directory is made first with native separators. If the backslashes were taken as part of a
  // file name, the data would not arrive in zubilb2 and the read at the end would fail.
  std::filesystem::create_directory(dir.path() / "zubilb2");
  const KROUnicodeString path(dir.str() + "\\zubilb2\\stream.bin");

  KROVVSUrl url;
  ASSERT_HR(S_OK, KROVVSUrlUtils::FromNativeFilePathToUrl(path, url));
  KROUnicodeString back;
  ASSERT_HR(S_OK, KROVVSUrlUtils::FromUrlToNativeFilePath(url, back));
  EXPECT_EQ(path.str(), back.str()) << "the text comes back as given, separators included";

  KROVVSURLConnection connection;
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr));
  KROILockBytes2* lockBytes = nullptr;
  ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG written = 0;
  ASSERT_HR(S_OK, lockBytes->WriteAt(0, "temporary", 9, &written));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  lockBytes->Release();
  EXPECT_EQ("temporary", ReadFile(dir.path() / "zubilb2" / "stream.bin"));

  EXPECT_HR(S_OK, KROVVSUrlAndStreamManager::ReleaseURL(url, nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "zubilb2" / "stream.bin"));
  // Releasing the URL removes the file only; its directory stays for other temporary files.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "zubilb2"));
}

}  // namespace
