/*
 * Tests a stream source that hands out local files as lock bytes, and the static function that
 * derives a stream name from a path. The source works like a cursor: getNextStream moves to the
 * next file, getStreamSize answers for the file handed out last, and reset goes back to the start.
 * Names, checksums and correlation ids are asked for by an index from zero instead. A missing file
 * only shows when its size or its content is needed.
 */
#include "KROFileInputStreamSource.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "KROOmxSR.h"
#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* path;
  const char* name;  // null: no name can be derived
};

class FileInputStreamSourceNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(FileInputStreamSourceNameTest, TakesWhatFollowsTheLastSeparator) {
  // The preset text shows that a refused path leaves the output unchanged.
  KROUnicodeString name("untouched");
  const HRESULT hr = KROFileInputStreamSource::_getFileName(GetParam().path, name);
  if (GetParam().name == nullptr) {
    EXPECT_HR(E_INVALIDARG, hr);
    EXPECT_EQ("untouched", name.str());
  } else {
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(GetParam().name, name.str());
  }
}

// Both kinds of slash separate, and the last one of either kind decides: "mixed/dir\\c" gives "c".
// A name that is just "." or ".." is refused, while dots inside a name, as in "a..b", are kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileInputStreamSourceNameTest,
    testing::Values(NameCase{"/tmp/a.bin", "a.bin"}, NameCase{"C:\\dir\\b.txt", "b.txt"},
                    NameCase{"mixed/dir\\c", "c"}, NameCase{"plain", "plain"},
                    NameCase{"zub:(01)SDv1(pdf,'n',1)", "zub:(01)SDv1(pdf,'n',1)"},
                    NameCase{"a..b", "a..b"}, NameCase{"", nullptr}, NameCase{"/tmp/", nullptr},
                    NameCase{"dir\\", nullptr}, NameCase{"/tmp/..", nullptr},
                    NameCase{"\\.", nullptr}));

TEST(FileInputStreamSourceName, RefusesANameNoDirectoryCanHold) {
  KROUnicodeString name;
  // The limit is on the name and not on the path: 255 characters pass although the whole path has
  // 258.
  EXPECT_HR(S_OK, KROFileInputStreamSource::_getFileName("/d/" + std::string(255, 'x'), name));
  EXPECT_HR(E_INVALIDARG,
            KROFileInputStreamSource::_getFileName("/d/" + std::string(256, 'x'), name));
  // The explicit length 6 keeps the zero character and the "b" after it. Without it the text would
  // end at "/d/a" and give the valid name "a".
  EXPECT_HR(E_INVALIDARG, KROFileInputStreamSource::_getFileName(
                              KROUnicodeString(std::string("/d/a\0b", 6)), name));
}

TEST(FileInputStreamSource, HandsOutEveryFileInOrderWithItsNameAndSize) {
  kro_test::TempDir tmp;
  std::ofstream(tmp.path() / "one.bin", std::ios::binary) << "12345";
  std::ofstream(tmp.path() / "two.bin", std::ios::binary) << "ab";
  KROListValKROUnicodeString paths;
  paths.Append((tmp.path() / "one.bin").string());
  paths.Append((tmp.path() / "two.bin").string());
  KROFileInputStreamSource source(paths);

  EXPECT_EQ(2, source.getStreamCount());
  std::int64_t total = 0;
  EXPECT_HR(S_OK, source.getISSBytesCount(total));
  EXPECT_EQ(7, total);
  std::int64_t size = 0;
  // No stream has been handed out yet, so there is no current one to measure, although the total
  // is already known.
  EXPECT_HR(E_FAIL, source.getStreamSize(size));

  for (const auto& [name, bytes] : {std::pair{"one.bin", "12345"}, std::pair{"two.bin", "ab"}}) {
    ASSERT_TRUE(source.hasNextStream());
    KROILockBytes2* raw = nullptr;
    ASSERT_HR(S_OK, source.getNextStream(raw));
    KROOmxSR<KROILockBytes2> stream = KROOmxSR<KROILockBytes2>::Adopt(raw);
    ASSERT_HR(S_OK, stream->Open(KRO_STGM_READ, 0, 0, nullptr));
    char buffer[16] = {};
    ULONG read = 0;
    // The buffer is larger than either file, so this also shows that a short read succeeds and
    // reports its true length in read.
    ASSERT_HR(S_OK, stream->ReadAt(0, buffer, sizeof buffer, &read));
    EXPECT_EQ(bytes, std::string(buffer, read));
    EXPECT_HR(S_OK, stream->Close(0));
    // The size stays available after the stream was closed, until the source moves on.
    EXPECT_HR(S_OK, source.getStreamSize(size));
    EXPECT_EQ(static_cast<std::int64_t>(std::string(bytes).size()), size);
  }
  KROUnicodeString name;
  EXPECT_HR(S_OK, source.getStreamName(1, name));
  EXPECT_EQ("two.bin", name.str());
  // With two files the valid indexes are 0 and 1, so these calls probe just outside both ends.
  EXPECT_HR(E_INVALIDARG, source.getStreamName(2, name));
  EXPECT_HR(E_INVALIDARG, source.getStreamName(-1, name));

  EXPECT_FALSE(source.hasNextStream());
  KROILockBytes2* none = nullptr;
  EXPECT_HR(E_FAIL, source.getNextStream(none));
  EXPECT_EQ(nullptr, none);
  EXPECT_HR(S_OK, source.reset());
  EXPECT_TRUE(source.hasNextStream());

  KROUnicodeString checksum("x");
  // Both calls answer S_FALSE but treat their output differently: the checksum is cleared, the
  // correlation id keeps what the caller had.
  EXPECT_HR(S_FALSE, source.getStreamChecksum(0, checksum));
  EXPECT_TRUE(checksum.IsEmpty());
  KROUnicodeString id("kept");
  EXPECT_HR(S_FALSE, source.getStreamCorelationID(0, id));
  EXPECT_EQ("kept", id.str());
  EXPECT_FALSE(source.keepShareDeny());
}

TEST(FileInputStreamSource, AMissingFileIsReportedWhenItIsNeeded) {
  kro_test::TempDir tmp;
  KROListValKROUnicodeString paths;
  paths.Append((tmp.path() / "absent.bin").string());
  KROFileInputStreamSource source(paths);
  std::int64_t total = -1;
  EXPECT_HR(STG_E_FILENOTFOUND, source.getISSBytesCount(total));
  EXPECT_EQ(-1, total);
  // The lock bytes reports the missing file at its Open.
  KROILockBytes2* raw = nullptr;
  // Handing out the stream succeeds and makes the absent file the current one. That is why
  // getStreamSize below answers STG_E_FILENOTFOUND and not the E_FAIL it gives without a current
  // stream.
  ASSERT_HR(S_OK, source.getNextStream(raw));
  KROOmxSR<KROILockBytes2> stream = KROOmxSR<KROILockBytes2>::Adopt(raw);
  EXPECT_HR(STG_E_FILENOTFOUND, stream->Open(KRO_STGM_READ, 0, 0, nullptr));
  std::int64_t size = -1;
  EXPECT_HR(STG_E_FILENOTFOUND, source.getStreamSize(size));
  EXPECT_EQ(-1, size);
}

}  // namespace
