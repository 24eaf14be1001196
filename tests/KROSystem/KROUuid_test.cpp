/*
 * Checks that UUID text and bytes convert into each other without loss, through one generated
 * value, a fixed text and the nil value. Generated ids must also carry the version 4 marks and not
 * repeat. Parsing accepts either letter case, writing gives lower case, and a refused text must
 * leave the target unchanged.
 */
#include "KROUuid.h"

#include <unordered_set>

#include "KROTestSupport.h"

namespace {

TEST(KROUuid, GeneratedIsVersion4AndRoundTrips) {
  const KROUuid id = KROUuid::Generate();
  EXPECT_FALSE(id.IsNil());
  EXPECT_EQ(0x40, id.Bytes()[6] & 0xF0);
  EXPECT_EQ(0x80, id.Bytes()[8] & 0xC0);
  KROUnicodeString text("prefix:");
  id.UUID_to_chaine(text);  // appends
  // The 7 characters of the prefix must survive, since the 36 of the UUID are added behind them.
  ASSERT_EQ(7 + 36, text.GetLengthInChar());
  const KROUnicodeString canonical = text.SubString(7, 36);
  EXPECT_THAT(
      canonical.str(),
      testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  KROUuid back;
  ASSERT_TRUE(back.FromString(canonical));
  EXPECT_EQ(id, back);
  EXPECT_EQ(std::hash<KROUuid>{}(id), std::hash<KROUuid>{}(back));
}

TEST(KROUuid, GeneratedAreUnique) {
  std::unordered_set<KROUuid> seen;
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(seen.insert(KROUuid::Generate()).second);
}

TEST(KROUuid, ParsesUpperCaseAndRefusesOtherTexts) {
  KROUuid id;
  ASSERT_TRUE(id.FromString("0123ABCD-4567-89ab-CDEF-0123456789ab"));
  KROUnicodeString text;
  id.UUID_to_chaine(text);
  EXPECT_EQ(KROUnicodeString("0123abcd-4567-89ab-cdef-0123456789ab"), text);
  for (const char* bad :
       {"", "0123abcd-4567-89ab-cdef-0123456789a", "0123abcd-4567-89ab-cdef-0123456789abc",
        "0123abcd+4567-89ab-cdef-0123456789ab", "0123abcg-4567-89ab-cdef-0123456789ab",
        "{0123abcd-4567-89ab-cdef-0123456789}"}) {
    // The copy starts from a non-nil id, so a parser that clears or half-fills its target before
    // refusing would show. The braced text is 36 characters long, so length alone cannot refuse
    // it.
    KROUuid kept = id;
    EXPECT_FALSE(kept.FromString(bad)) << bad;
    EXPECT_EQ(id, kept) << bad;
  }
}

TEST(KROUuid, NilIsAllZero) {
  KROUuid nil;
  EXPECT_TRUE(nil.IsNil());
  KROUnicodeString text;
  nil.UUID_to_chaine(text);
  EXPECT_EQ(KROUnicodeString("00000000-0000-0000-0000-000000000000"), text);
}

}  // namespace
