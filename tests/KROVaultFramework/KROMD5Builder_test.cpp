// The streaming MD5: pieces of any size give the digest of the whole, and a spent builder
// says so instead of giving a second digest.
#include "KROMD5Builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "KROTestSupport.h"

namespace {

std::string HexOf(const KROMD5& digest) {
  char text[33];
  digest.ConvertToHexaString(text, sizeof text);
  return text;
}

TEST(MD5Builder, PiecesGiveTheDigestOfTheWhole) {
  KROMD5Builder none;
  KROMD5 empty;
  ASSERT_EQ(none.Finish(empty), S_OK);
  EXPECT_EQ(HexOf(empty), "d41d8cd98f00b204e9800998ecf8427e");

  KROMD5Builder pieces;
  const std::string text = "The quick brown fox jumps over the lazy dog";
  ASSERT_EQ(pieces.Update(text.data(), 4), S_OK);
  ASSERT_EQ(pieces.Update(text.data() + 4, 0), S_OK);
  ASSERT_EQ(pieces.Update(text.data() + 4, text.size() - 4), S_OK);
  KROMD5 digest;
  ASSERT_EQ(pieces.Finish(digest), S_OK);
  EXPECT_EQ(HexOf(digest), "9e107d9d372bb6826bd81d3542a419d6");

  KROMD5 again = KROMD5::DEFAULT_KROMD5;
  EXPECT_TRUE(FAILED(pieces.Finish(again)));
  EXPECT_TRUE(FAILED(pieces.Update("x", 1)));
  EXPECT_EQ(again, KROMD5::DEFAULT_KROMD5);
}

// A file's digest is of all its bytes from the start, whatever the descriptor's offset,
// and a descriptor that cannot be read gives the system's code instead of a digest.
TEST(MD5Builder, AFileIsDigestedFromItsStart) {
  kro_test::TempDir dir;
  const std::string path = (dir.path() / "fox").string();
  std::ofstream(path, std::ios::binary) << "The quick brown fox jumps over the lazy dog";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 10, SEEK_SET), 10);
  KROMD5 digest;
  EXPECT_EQ(KROMD5Builder::Digest(fd, digest), S_OK);
  EXPECT_EQ(HexOf(digest), "9e107d9d372bb6826bd81d3542a419d6");
  ::close(fd);

  const int writeOnly = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  KROMD5 none = KROMD5::DEFAULT_KROMD5;
  EXPECT_EQ(KROMD5Builder::Digest(writeOnly, none), E_FAIL);  // EBADF
  EXPECT_EQ(none, KROMD5::DEFAULT_KROMD5);
  ::close(writeOnly);
}

}  // namespace
