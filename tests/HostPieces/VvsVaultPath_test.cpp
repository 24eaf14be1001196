/*
 * Checks how a typed vault path is brought to one spelling or refused with a message, and how a
 * path is told to lie at or below a folder.
 */
#include "VvsVaultPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VvsVaultPath, NormalizesWhatUsersTypeAndRefusesWhatCannotBeOne) {
  struct Case {
    std::string given;
    const char* path;  // null: refused
  };
  // Slashes at the end are dropped, but one at the start, a doubled one inside, or a part that is
  // "." or ".." is refused. A dot that merely begins a name, as in ".hidden", stays.
  const Case cases[] = {
      {"doc", "doc"},         {"doc/", "doc"},
      {"doc//", "doc"},       {"doc/a b.txt", "doc/a b.txt"},
      {".hidden", ".hidden"}, {"a:b", "a:b"},
      {"", nullptr},          {"/doc", nullptr},
      {"/", nullptr},         {"doc//a", nullptr},
      {"./doc", nullptr},     {"doc/../x", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string path, usage;
    const bool normalized = VvsVaultPath::Normalize(c.given, path, usage);
    EXPECT_EQ(normalized, c.path != nullptr) << usage;
    if (c.path != nullptr) {
      EXPECT_EQ(path, c.path);
    } else {
      // The message must repeat what was typed.
      EXPECT_NE(usage.find(c.given), std::string::npos) << usage;
    }
  }
}

TEST(VvsVaultPath, AFolderHoldsOnlyWhatIsBelowItsName) {
  EXPECT_TRUE(VvsVaultPath::IsAtOrUnder("doc", "doc"));
  EXPECT_TRUE(VvsVaultPath::IsAtOrUnder("doc/a", "doc"));
  EXPECT_TRUE(VvsVaultPath::IsAtOrUnder("doc/a", ""));
  // A shared beginning is not enough: after "doc" the path must end or go on with a slash.
  EXPECT_FALSE(VvsVaultPath::IsAtOrUnder("doc2/a", "doc"));
  EXPECT_FALSE(VvsVaultPath::IsAtOrUnder("do", "doc"));
  EXPECT_FALSE(VvsVaultPath::IsAtOrUnder("doc.txt", "doc"));
}

}  // namespace
