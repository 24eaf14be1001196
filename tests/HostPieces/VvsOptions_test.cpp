/*
 * Checks how command-line words are split into options, their values and plain arguments. Each
 * case puts its words after a program name and a command, parses them with one option that takes a
 * value and one that does not, and compares the outcome.
 */
#include "VvsOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ParseCase {
  std::vector<const char*> words;  // after the command
  bool parses;
  const char* to;  // value of --to, "" when not given
  int arguments;
  bool force = false;
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, SeparatesOptionsFromArguments) {
  std::vector<char*> argv = {const_cast<char*>("vvs"), const_cast<char*>("get")};
  for (const char* w : GetParam().words) argv.push_back(const_cast<char*>(w));
  VvsOptions options;
  // The 2 is the index of the first word to read, past the program and the command.
  const bool parsed = options.Parse(static_cast<int>(argv.size()), argv.data(), 2,
                                    {{"to", true, 't'}, {"force", false, 'f'}});
  ASSERT_EQ(GetParam().parses, parsed) << options.Problem();
  if (!parsed) {
    EXPECT_FALSE(options.Problem().empty());
    return;
  }
  EXPECT_EQ(GetParam().to, options.Value("to"));
  EXPECT_EQ(GetParam().arguments, static_cast<int>(options.Arguments().size()));
  EXPECT_EQ(GetParam().force, options.Has("force"));
}

// After "--" every word is an argument, even "--to". A lone "-" is an argument as well, and so is
// "-fx", since short options are not bundled; a single unknown letter such as "-x" is an error.
INSTANTIATE_TEST_SUITE_P(
    Words, Parse,
    testing::Values(ParseCase{{"--to", "d", "u1", "u2"}, true, "d", 2},
                    ParseCase{{"u1", "--to=d", "--force"}, true, "d", 1, true},
                    ParseCase{{"--to=", "u"}, true, "", 1},
                    ParseCase{{"--", "--to", "x"}, true, "", 2}, ParseCase{{"-", "u"}, true, "", 2},
                    ParseCase{{"--to"}, false, "", 0}, ParseCase{{"--force=yes"}, false, "", 0},
                    ParseCase{{"--frobnicate"}, false, "", 0},
                    ParseCase{{"-f", "-t", "d", "u"}, true, "d", 1, true},
                    ParseCase{{"--", "-f"}, true, "", 1}, ParseCase{{"-fx"}, true, "", 1},
                    ParseCase{{"-t"}, false, "", 0}, ParseCase{{"-x"}, false, "", 0}));

TEST(Parse, HelpIsAlwaysKnown) {
  char* argv[] = {const_cast<char*>("vvs"), const_cast<char*>("cat"), const_cast<char*>("--help")};
  VvsOptions options;
  // No options are declared here, so "help" has to come from the parser itself.
  ASSERT_TRUE(options.Parse(3, argv, 2, {}));
  EXPECT_TRUE(options.Has("help"));
}

}  // namespace
