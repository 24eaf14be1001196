// The streaming MD5: pieces of any size give the digest of the whole, and a spent builder
// says so instead of giving a second digest.
#include "KROMD5Builder.h"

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

}  // namespace
