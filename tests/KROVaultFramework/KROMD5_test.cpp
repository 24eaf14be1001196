/*
 * Checks the conversion between a 16-byte MD5 digest and its 32-digit hex text. Writing needs room
 * for 33 characters and gives lower case; reading takes either case. Whatever is refused, on
 * either side, must leave its output as it was.
 */
#include "KROMD5.h"

#include <cstring>

#include "KROTestSupport.h"

namespace {

TEST(MD5, TheDefaultDigestIsAllZero) {
  for (std::uint8_t byte : KROMD5::DEFAULT_KROMD5.Bytes()) EXPECT_EQ(0, byte);
  EXPECT_EQ(KROMD5(), KROMD5::DEFAULT_KROMD5);
  char text[33];
  ASSERT_TRUE(KROMD5::DEFAULT_KROMD5.ConvertToHexaString(text, sizeof text));
  EXPECT_STREQ("00000000000000000000000000000000", text);
}

TEST(MD5, HexTextIsLowerCaseWithATerminator) {
  const KROMD5 md5({0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                    0x76, 0x54, 0x10});
  // Larger than the 33 characters announced to the call, so the 'x' at index 33 shows that nothing
  // is written past the terminator.
  char text[40];
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(md5.ConvertToHexaString(text, 33));
  EXPECT_STREQ("000123456789abcdeffedcba98765410", text);
  EXPECT_EQ('x', text[33]);
  EXPECT_FALSE(md5 == KROMD5::DEFAULT_KROMD5);
}

TEST(MD5, HexTextReadsBackAsTheSameDigest) {
  const KROMD5 md5({0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                    0x76, 0x54, 0x10});
  EXPECT_EQ("000123456789abcdeffedcba98765410", md5.ToHex());
  KROMD5 back;
  ASSERT_TRUE(KROMD5::FromHex(md5.ToHex(), back));
  EXPECT_EQ(md5, back);
  ASSERT_TRUE(KROMD5::FromHex("000123456789ABCDEFFEDCBA98765410", back));
  EXPECT_EQ(md5, back);
}

// Anything but exactly 32 hex digits is refused, and the digest is left as it was.
TEST(MD5, TextThatIsNotADigestIsRefused) {
  // Differs from the default digest, so a refusal that reset the target to zero would be noticed.
  // The texts include 31 and 33 digits, and 32 characters with one that is no digit.
  const KROMD5 kept({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  for (const char* text :
       {"", "000123456789abcdeffedcba9876541", "000123456789abcdeffedcba987654100",
        "000123456789abcdeffedcba9876541g", " 00123456789abcdeffedcba98765410",
        "{MD5}000123456789abcdeffedcba98765410"}) {
    KROMD5 digest = kept;
    EXPECT_FALSE(KROMD5::FromHex(text, digest)) << '"' << text << '"';
    EXPECT_EQ(kept, digest) << '"' << text << '"';
  }
}

TEST(MD5, ABufferTooSmallIsLeftUntouched) {
  char text[33];
  std::memset(text, 'x', sizeof text);
  // The 32 digits would fit, but not their terminator, so nothing at all is written.
  EXPECT_FALSE(KROMD5::DEFAULT_KROMD5.ConvertToHexaString(text, 32));
  EXPECT_EQ('x', text[0]);
  EXPECT_FALSE(KROMD5::DEFAULT_KROMD5.ConvertToHexaString(nullptr, 33));
}

}  // namespace
