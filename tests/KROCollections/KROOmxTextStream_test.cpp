/*
 * Checks that KROOmxTextStream joins text, numbers and raw bytes in the order written and yields
 * valid UTF-8 when read. The tests write to a stream and read it back through Text, and the table
 * of cases feeds raw bytes through binary.
 */
#include "KROOmxTextStream.h"

#include <climits>

#include "KROTestSupport.h"

namespace {

std::string Text(const KROOmxTextStream& stream) {
  // Starts with contents, so a conversion that appended or left the target alone would show.
  KROUnicodeString text("replaced");
  EXPECT_HR(S_OK, stream.ToUtf8Text(text));
  return text.str();
}

TEST(KROOmxTextStream, TextNumbersAndBytesFollowEachOtherInOrder) {
  KROOmxTextStream stream;
  const char bytes[] = {'<', '\0', '>'};
  stream << "index out of range: " << -12 << " of " << INT_MAX;
  stream << static_cast<const char*>(nullptr);
  stream.binary(bytes, sizeof bytes).binary(nullptr, 0) << INT_MIN;
  EXPECT_FALSE(stream.Failed());
  // The length is given because the literal holds a zero byte: 20 + 3 + 4 + 10 + 3 + 11 = 51. The
  // null string and the empty block add nothing.
  EXPECT_EQ(std::string("index out of range: -12 of 2147483647<\0>-2147483648", 51), Text(stream));
}

TEST(KROOmxTextStream, AnEmptyStreamReadsAsEmptyText) { EXPECT_EQ("", Text(KROOmxTextStream())); }

struct Utf8Case {
  const char* what;
  std::string bytes;
  std::string text;
};

class Utf8Reading : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Reading, KeepsValidSequencesAndReplacesEveryInvalidByte) {
  KROOmxTextStream stream;
  stream.binary(GetParam().bytes.data(), GetParam().bytes.size());
  EXPECT_EQ(GetParam().text, Text(stream)) << GetParam().what;
}

const std::string kReplacement = "\xEF\xBF\xBD";

// Each bad byte gets its own mark: the surrogate ED A0 80 gives three, and E2 82 cut short gives
// two. The last case splits its literal because a hex escape would take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Reading,
    testing::Values(
        Utf8Case{"ascii", "S:0a1b;", "S:0a1b;"},
        Utf8Case{"two three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                 "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        Utf8Case{"lone continuation", "a\x80z", "a" + kReplacement + "z"},
        Utf8Case{"truncated at the end", "a\xE2\x82", "a" + kReplacement + kReplacement},
        Utf8Case{"overlong", "\xC0\xAF", kReplacement + kReplacement},
        Utf8Case{"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        Utf8Case{"beyond U+10FFFF", "\xF4\x90\x80\x80",
                 kReplacement + kReplacement + kReplacement + kReplacement},
        Utf8Case{"invalid byte",
                 "\xFF"
                 "b",
                 kReplacement + "b"}));

}  // namespace
