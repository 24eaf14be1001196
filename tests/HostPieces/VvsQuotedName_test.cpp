/*
 * Checks that names with control characters, double quotes or backslashes are shown in quotes with
 * escapes, that other names are shown unchanged, and that quoted text reads back to the same
 * bytes.
 */
#include "VvsQuotedName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
  std::string name;
  std::string shown;
};

class Quote : public testing::TestWithParam<QuoteCase> {};

// Shown as git shows such paths, and read back to the same bytes.
TEST_P(Quote, ShowsTheNameAsGitDoesAndReadsItBack) {
  EXPECT_EQ(VvsQuotedName::Quote(GetParam().name), GetParam().shown);
  std::string back;
  // A name shown unchanged is not quoted text, so Unquote has to return false for it.
  const bool quoted = GetParam().shown != GetParam().name;
  EXPECT_EQ(VvsQuotedName::Unquote(GetParam().shown, back), quoted);
  if (quoted) {
    EXPECT_EQ(back, GetParam().name);
  }
}

// The name with a zero byte is given its length, since a string built from a plain literal would
// stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    Names, Quote,
    testing::Values(
        QuoteCase{"plain.txt", "plain.txt"}, QuoteCase{"", ""},
        QuoteCase{"r\xC3\xA9sum\xC3\xA9 (1).pdf", "r\xC3\xA9sum\xC3\xA9 (1).pdf"},
        QuoteCase{"it's, odd", "it's, odd"}, QuoteCase{"a\tb", "\"a\\tb\""},
        QuoteCase{"a\nb\r", "\"a\\nb\\r\""}, QuoteCase{std::string("nul\0x", 5), "\"nul\\000x\""},
        QuoteCase{"\x01\x1F\x7F", "\"\\001\\037\\177\""}, QuoteCase{"\a\b\v\f", "\"\\a\\b\\v\\f\""},
        QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
        QuoteCase{"back\\slash", "\"back\\\\slash\""}, QuoteCase{"\"first", "\"\\\"first\""}));

class BrokenQuoting : public testing::TestWithParam<std::string> {};

TEST_P(BrokenQuoting, IsRefused) {
  std::string name = "untouched";
  EXPECT_FALSE(VvsQuotedName::Unquote(GetParam(), name));
  EXPECT_EQ(name, "untouched");
}

// Octal escapes need exactly three digits and must fit a byte: "\400" would be 256. In "\"a\\\""
// the last quote is escaped, so the text is never closed.
INSTANTIATE_TEST_SUITE_P(Texts, BrokenQuoting,
                         testing::Values("\"", "\"open", "\"a\"b", "\"a\\q\"", "\"a\\\"",
                                         "\"\\400\"", "\"\\12\"", "\"\\9xx\""));

}  // namespace
