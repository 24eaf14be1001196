/*
 * Exercises the string class's searching, cutting, replacing, comparing and number formatting,
 * mostly at the edges. Positions count from zero, and out-of-range arguments give -1, a null
 * character or a clamped text rather than an error.
 */
#include "KROUnicodeString.h"

#include <climits>

#include "KROTestSupport.h"

namespace {

TEST(KROUnicodeStringSearch, FindsFirstFromAndLast) {
  const KROUnicodeString s("a/b/c");
  EXPECT_EQ(1, s.SearchSubString("/"));
  // The search includes its start position: from 2 it finds the slash at 3, from 4 none is left. A
  // start below zero or beyond the end finds nothing.
  EXPECT_EQ(3, s.SearchSubString("/", 2));
  EXPECT_EQ(-1, s.SearchSubString("/", 4));
  EXPECT_EQ(-1, s.SearchSubString("x"));
  EXPECT_EQ(-1, s.SearchSubString("/", -1));
  EXPECT_EQ(-1, s.SearchSubString("/", 99));
  EXPECT_EQ(3, s.SearchLastSubString("/"));
  EXPECT_EQ(-1, s.SearchLastSubString("x"));
  EXPECT_EQ('\0', s.CharAt(-1));
  EXPECT_EQ('\0', s.CharAt(5));
  EXPECT_EQ('c', s.CharAt(4));
}

// The same pair is read in two ways: SubString takes a start and a length, Extract a first and a
// last position, both included. For 2, 2 in "abcdef" that gives "cd" and "c".
struct RangeCase {
  int a;
  int b;
  const char* subString;  // SubString(a, b)
  const char* extract;    // Extract(a, b)
};

class KROUnicodeStringRange : public testing::TestWithParam<RangeCase> {};

TEST_P(KROUnicodeStringRange, ClampsToTheText) {
  const KROUnicodeString s("abcdef");
  const RangeCase& c = GetParam();
  EXPECT_EQ(KROUnicodeString(c.subString), s.SubString(c.a, c.b)) << c.a << "," << c.b;
  EXPECT_EQ(KROUnicodeString(c.extract), s.Extract(c.a, c.b)) << c.a << "," << c.b;
}

// A negative start uses up part of the length: -2 with length 4 covers positions -2 to 1, which
// leaves "ab". The INT_MAX rows make start plus length exceed an int, so the end must not be
// computed by plain int addition.
INSTANTIATE_TEST_SUITE_P(Cases, KROUnicodeStringRange,
                         testing::Values(RangeCase{0, 3, "abc", "abcd"}, RangeCase{2, 2, "cd", "c"},
                                         RangeCase{4, 10, "ef", "ef"}, RangeCase{6, 1, "", ""},
                                         RangeCase{-2, 4, "ab", "abcde"},
                                         RangeCase{-5, 2, "", "abc"}, RangeCase{3, 0, "", ""},
                                         RangeCase{3, -1, "", ""},
                                         RangeCase{0, INT_MAX, "abcdef", "abcdef"},
                                         RangeCase{INT_MIN, INT_MAX, "", "abcdef"},
                                         RangeCase{-1, INT_MAX, "abcdef", "abcdef"},
                                         RangeCase{INT_MAX, INT_MAX, "", ""}));

TEST(KROUnicodeStringReplaceAll, ReplacesEveryOccurrenceAndCounts) {
  // The literal holds three backslashes, one alone and two together, hence the count of 3. The
  // pair becomes the "//" that the next call replaces.
  KROUnicodeString s("a\\b\\\\c");
  EXPECT_EQ(3, s.ReplaceAll("\\", "/"));
  EXPECT_EQ(KROUnicodeString("a/b//c"), s);
  EXPECT_EQ(1, s.ReplaceAll("//", "/x/"));
  EXPECT_EQ(KROUnicodeString("a/b/x/c"), s);
  // An empty search text matches nothing; it neither loops nor inserts anything.
  EXPECT_EQ(0, s.ReplaceAll("", "z"));
  EXPECT_EQ(0, s.ReplaceAll("q", "z"));
  KROUnicodeString growing("aa");
  EXPECT_EQ(2, growing.ReplaceAll("a", "aa"));  // no re-scan of inserted text
  EXPECT_EQ(KROUnicodeString("aaaa"), growing);
}

// The result is a grade and not an order as with strcmp: 2 for identical, 1 for a difference in
// case only, 0 for different texts.
TEST(KROUnicodeStringCompare, TellsIdenticalCaseOnlyAndDifferent) {
  EXPECT_EQ(2, KROUnicodeString("Zub").Compare("Zub"));
  EXPECT_EQ(1, KROUnicodeString("Zub").Compare("zUB"));
  EXPECT_EQ(0, KROUnicodeString("Zub").Compare("Zubx"));
  EXPECT_EQ(0, KROUnicodeString("Zub").Compare("Zuc"));
  EXPECT_EQ(2, KROUnicodeString("").Compare(""));
}

struct NumCase {
  long long value;
  const char* format;
  const char* expected;
};

class KROUnicodeStringBuildFromNum : public testing::TestWithParam<NumCase> {};

// The string starts with other content, so the test also shows that the number replaces it and is
// not appended.
TEST_P(KROUnicodeStringBuildFromNum, FormatsLikePrintf) {
  KROUnicodeString s("previous content");
  s.BuildFromNum(GetParam().value, GetParam().format);
  EXPECT_EQ(KROUnicodeString(GetParam().expected), s) << GetParam().format;
}

// The large value is 2 to the 40th plus 5 and must come out whole under each 64-bit spelling. A
// doubled percent sign does not count as a conversion, so "n=%d%%" is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROUnicodeStringBuildFromNum,
    testing::Values(NumCase{42, "%d", "42"}, NumCase{-7, "%d", "-7"}, NumCase{255, "%x", "ff"},
                    NumCase{5, "%03d", "005"}, NumCase{5, "n=%d%%", "n=5%"},
                    NumCase{1099511627781LL, "%lld", "1099511627781"},
                    NumCase{1099511627781LL, "%I64d", "1099511627781"},
                    NumCase{1099511627781LL, "%ld", "1099511627781"},
                    NumCase{1099511627781LL, "%llu", "1099511627781"},
                    // A format that does not name exactly one integer conversion falls
                    // back to plain decimal rather than reading a missing argument.
                    NumCase{12, "%s", "12"}, NumCase{12, "%d %d", "12"}, NumCase{12, "text", "12"},
                    NumCase{12, "%*d", "12"}, NumCase{12, nullptr, "12"}));

// The width pads the single digit with 99 blanks, which a short fixed buffer would cut off.
TEST(KROUnicodeStringBuildFromNum, WideFieldIsNotTruncated) {
  KROUnicodeString s;
  s.BuildFromNum(1, "%100d");
  EXPECT_EQ(100, s.GetLengthInChar());
}

}  // namespace
