// The hex codec: each case written as asked, and a reader that takes exactly the digits
// its format allows.
#include "KROHex.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The values sit at the edges of the conversion: 0x00 needs its leading zero, 0x9f and 0xa0 lie on
// both sides of the step from digit to letter, and 0xff would go wrong if it were widened as a
// signed char.
const std::array<unsigned char, 4> kBytes{0x00, 0x9f, 0xa0, 0xff};

TEST(KROHexTest, WritesTwoDigitsPerByteInTheCaseAsked) {
  EXPECT_EQ(KROHex::Encode(kBytes.data(), kBytes.size(), KROHexCase::Lower), "009fa0ff");
  EXPECT_EQ(KROHex::Encode(kBytes.data(), kBytes.size(), KROHexCase::Upper), "009FA0FF");
  EXPECT_EQ(KROHex::Encode(kBytes.data(), 0, KROHexCase::Lower), "");
  std::string text = "id-";
  // Appending keeps the text already there. Starting one byte in, the two bytes 0x9f and 0xa0 add
  // "9fa0".
  KROHex::Append(text, kBytes.data() + 1, 2, KROHexCase::Lower);
  EXPECT_EQ(text, "id-9fa0");
}

struct DecodeCase {
  const char* text;
  KROHexAccept letters;
  bool decoded;
};

class KROHexDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KROHexDecodeTest, TakesExactlyTwoAcceptedDigitsPerByte) {
  const DecodeCase& c = GetParam();
  std::array<unsigned char, 4> bytes{};
  EXPECT_EQ(KROHex::Decode(c.text, bytes.data(), bytes.size(), c.letters), c.decoded) << c.text;
  // The buffer is compared only after a success; what a refused text leaves in it is not fixed
  // here.
  if (c.decoded) {
    EXPECT_EQ(bytes, kBytes) << c.text;
  }
}

// The caller states the byte count, so 4 bytes need exactly 8 digits: 7, 9 and 0 characters are
// refused. EitherCase also takes both cases mixed in one text.
INSTANTIATE_TEST_SUITE_P(Cases, KROHexDecodeTest,
                         ::testing::Values(DecodeCase{"009fa0ff", KROHexAccept::LowerOnly, true},
                                           DecodeCase{"009fa0ff", KROHexAccept::EitherCase, true},
                                           DecodeCase{"009FA0fF", KROHexAccept::EitherCase, true},
                                           DecodeCase{"009FA0FF", KROHexAccept::LowerOnly, false},
                                           DecodeCase{"009fa0f", KROHexAccept::EitherCase, false},
                                           DecodeCase{"009fa0ff0", KROHexAccept::EitherCase, false},
                                           DecodeCase{"009fa0fg", KROHexAccept::EitherCase, false},
                                           DecodeCase{"009fa0f ", KROHexAccept::EitherCase, false},
                                           DecodeCase{"", KROHexAccept::EitherCase, false}));

}  // namespace
