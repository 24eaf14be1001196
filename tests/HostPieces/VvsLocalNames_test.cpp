/*
 * Checks how vault paths become names that a local file system can hold. A path stays as it is
 * unless a part is too long or a file and a folder want the same name; then the part gets "~" and
 * eight hex digits. The expected names are patterns, so the cases fix where a tag stands and how
 * much of the name is kept, but not its digits.
 */
#include "VvsLocalNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
  const char* label;
  std::vector<std::string> documents;
  std::vector<std::string> folders;
  std::size_t nameMax;
  std::vector<std::string> expected;  // local names; "~" marks where a tag is expected
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class LocalNames : public testing::TestWithParam<NameCase> {};

// A name matches its pattern when equal, or, at a "~" in the pattern, when the name has
// "~" and eight lower-case hex digits there.
bool Matches(const std::string& name, const std::string& pattern) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '~') {
      if (n >= name.size() || name[n++] != pattern[p]) return false;
      continue;
    }
    // A tag takes nine bytes, "~" and eight digits. The length is checked first so that the loop
    // below cannot read past the end of the name.
    if (n + 9 > name.size() || name[n] != '~') return false;
    for (std::size_t k = n + 1; k < n + 9; ++k)
      if (!std::isxdigit(static_cast<unsigned char>(name[k])) || std::isupper(name[k]))
        return false;
    n += 9;
  }
  return n == name.size();
}

TEST_P(LocalNames, AreTheVaultPathUnlessItCannotBe) {
  const NameCase& c = GetParam();
  const std::vector<VvsLocalNames::Name> names =
      VvsLocalNames::ForDocuments(c.documents, c.folders, c.nameMax);
  ASSERT_EQ(names.size(), c.expected.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(c.documents[k]);
    EXPECT_TRUE(Matches(names[k].local, c.expected[k])) << names[k].local;
    // A reason is given exactly when the name was changed.
    EXPECT_EQ(names[k].reason.empty(), names[k].local == c.documents[k]);
    // Walks the parts between slashes, because the limit applies to each part and not to the whole
    // path. The last part has no slash after it and ends the loop.
    for (std::size_t start = 0, slash;; start = slash + 1) {
      slash = names[k].local.find('/', start);
      const std::size_t end = slash == std::string::npos ? names[k].local.size() : slash;
      EXPECT_LE(end - start, c.nameMax) << names[k].local;
      if (slash == std::string::npos) break;
    }
  }
}

// With a limit of 16, "abc" (3), the tag (9) and ".txt" (4) fill it exactly. With a limit of 12,
// the tag leaves 3 bytes, room for one two-byte character but not for half of a second.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalNames,
    testing::Values(
        NameCase{"as_they_are",
                 {"a b/it's (1).txt", ".hidden", "r\xC3\xA9sum\xC3\xA9"},
                 {},
                 255,
                 {"a b/it's (1).txt", ".hidden", "r\xC3\xA9sum\xC3\xA9"}},
        NameCase{
            "too_long_keeps_the_extension", {"d/abcdefghijklmnop.txt"}, {}, 16, {"d/abc~.txt"}},
        // A shortened folder is the same folder for everything under it.
        NameCase{"too_long_folder",
                 {"abcdefghijklmnopqrstuvwxyz/1", "abcdefghijklmnopqrstuvwxyz/2"},
                 {},
                 16,
                 {"abcdefg~/1", "abcdefg~/2"}},
        // A cut never splits a UTF-8 character: each "\xC3\xA9" is two bytes.
        NameCase{"cut_at_a_character",
                 {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
                 {},
                 12,
                 {"\xC3\xA9~"}},
        NameCase{"file_and_folder", {"x", "x/y"}, {}, 255, {"x~", "x/y"}},
        NameCase{"file_and_empty_folder", {"x"}, {"x"}, 255, {"x~"}}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.label); });

TEST(LocalNames, TheSameNameAlwaysBecomesTheSameOther) {
  const std::string longName(300, 'q');
  // The first 255 bytes are the shortened folder, so cutting there drops "/f". The tag must depend
  // on the whole name: the second pair differs only in its last byte, far beyond the cut.
  EXPECT_EQ(VvsLocalNames::ForFolder(longName, 255).local,
            VvsLocalNames::ForDocuments({longName + "/f"}, {}, 255)[0].local.substr(0, 255));
  EXPECT_NE(VvsLocalNames::ForFolder(longName, 255).local,
            VvsLocalNames::ForFolder(longName + "r", 255).local);
}

}  // namespace
