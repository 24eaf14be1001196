// The command line itself: help, usage errors, and the demonstration run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with fixed command lines and checks its exit status, standard output and
// standard error. Rows asking for help or the version must answer on standard output alone with
// status 0. Faulty rows must answer on standard error alone with status 2 and close with a hint
// naming the help to read. kUrl fills the URL arguments of the faulty rows; nothing is stored for
// it, because those runs have to fail at the command line. The last test runs the demonstration in
// a folder of its own and checks its summary and what is left on disk.
constexpr const char* kUrl =
    "zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(txt,'a.txt',1,1,'vvs','main')";

std::string Lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 0x7F can become.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct HelpCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* usageLine;     // the usage text starts with it
  bool exitStatuses = true;  // the text lists the exit statuses
};

// Failures name the case, not its bytes.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.label; }

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, GoesToStandardOutput) {
  VvsWorkspace ws;
  const VvsRun::Result run = ws.Vvs(GetParam().arguments);
  EXPECT_EQ(run.exitCode, 0) << run.failure << run.err;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: 0 on a match, npos otherwise.
  EXPECT_EQ(run.out.rfind(GetParam().usageLine, 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  if (GetParam().exitStatuses) {
    // These are fragments of the status descriptions, looked for anywhere in the text, so the
    // wording after them and the layout can change freely.
    for (const char* status :
         {"0 when", "1 when", "2 on a usage error", "3 when the settings", "130, 143 or 141"})
      EXPECT_NE(run.out.find(status), std::string::npos) << status << " missing in:\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    testing::Values(HelpCase{"program", {"--help"}, "usage: vvs COMMAND"},
                    HelpCase{"put", {"put", "--help"}, "usage: vvs put "},
                    HelpCase{"get", {"get", "--help"}, "usage: vvs get "},
                    HelpCase{"cat", {"cat", "--help"}, "usage: vvs cat "},
                    HelpCase{"ls", {"ls", "--help"}, "usage: vvs ls "},
                    HelpCase{"demo", {"demo", "--help"}, "usage: vvs demo"},
                    HelpCase{"info", {"info", "--help"}, "usage: vvs info"},
                    HelpCase{"config", {"config", "--help"}, "usage: vvs config"},
                    HelpCase{"version", {"--version"}, "vvs 1.", false}),
    [](const testing::TestParamInfo<HelpCase>& row) { return std::string(row.param.label); });

struct UsageErrorCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* hint;  // the last line on standard error
};

// Needed for this type as well, since the overload for HelpCase does not apply to it.
void PrintTo(const UsageErrorCase& c, std::ostream* os) { *os << c.label; }

class UsageError : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageError, ExitsTwoWithAHint) {
  VvsWorkspace ws;
  const VvsRun::Result run = ws.Vvs(GetParam().arguments);
  EXPECT_EQ(run.exitCode, 2) << run.failure << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("vvs: ", 0), 0u) << run.err;
  const std::string hint = std::string(GetParam().hint) + "\n";
  // The size check must come first. If the error text were 5 bytes and the hint 18, the unsigned
  // subtraction 5 - 18 would wrap to a huge position and substr would throw instead of letting the
  // expectation fail with the text shown.
  EXPECT_TRUE(run.err.size() >= hint.size() && run.err.substr(run.err.size() - hint.size()) == hint)
      << run.err;
}

// A row with an unknown command expects the general hint; the others expect the hint of the
// command they name. The value 4x catches a number parser that stops at the first non-digit and
// accepts 4. The path doc/../x must be refused even though it would normalise to x, inside the
// vault.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageError,
    testing::Values(
        UsageErrorCase{"unknown_command", {"frobnicate"}, "Try 'vvs --help'."},
        UsageErrorCase{"unknown_put_option", {"put", "--bogus", "a.txt"}, "Try 'vvs put --help'."},
        UsageErrorCase{
            "unknown_get_option", {"get", "--bogus", "--to", "out", kUrl}, "Try 'vvs get --help'."},
        UsageErrorCase{"put_without_files", {"put"}, "Try 'vvs put --help'."},
        UsageErrorCase{"get_without_folder", {"get", kUrl}, "Try 'vvs get --help'."},
        UsageErrorCase{"get_folder_without_value", {"get", "--to"}, "Try 'vvs get --help'."},
        UsageErrorCase{"get_without_urls", {"get", "--to", "out"}, "Try 'vvs get --help'."},
        UsageErrorCase{"get_zero_threads",
                       {"get", "--threads", "0", "--to", "out", kUrl},
                       "Try 'vvs get --help'."},
        UsageErrorCase{"get_threads_not_a_number",
                       {"get", "--threads", "4x", "--to", "out", kUrl},
                       "Try 'vvs get --help'."},
        UsageErrorCase{"get_large_on_threads",
                       {"get", "--large", "--threads", "4", "--to", "out", kUrl},
                       "Try 'vvs get --help'."},
        UsageErrorCase{"cat_two_urls", {"cat", kUrl, kUrl}, "Try 'vvs cat --help'."},
        UsageErrorCase{"put_unknown_letter", {"put", "-x", "a.txt"}, "Try 'vvs put --help'."},
        UsageErrorCase{"put_a_path_without_a_name", {"put", "-r", "/"}, "Try 'vvs put --help'."},
        UsageErrorCase{"ls_unknown_option", {"ls", "--bogus"}, "Try 'vvs ls --help'."},
        UsageErrorCase{"ls_absolute_path", {"ls", "/doc"}, "Try 'vvs ls --help'."},
        UsageErrorCase{"ls_climbing_path", {"ls", "doc/../x"}, "Try 'vvs ls --help'."},
        UsageErrorCase{"quiet_and_verbose", {"put", "-q", "-v", "a.txt"}, "Try 'vvs put --help'."},
        UsageErrorCase{"from_a_missing_list",
                       {"get", "--from", "no-such-list", "--to", "out"},
                       "Try 'vvs get --help'."},
        UsageErrorCase{"cat_takes_no_list", {"cat", "--from", "list"}, "Try 'vvs cat --help'."}),
    [](const testing::TestParamInfo<UsageErrorCase>& row) { return std::string(row.param.label); });

TEST(Demo, VerifiesEveryStepAndLeavesNothingBehind) {
  VvsWorkspace ws;
  const fs::path dir = ws.Root() / "demo";
  // The folder is made before the run, so the demonstration has to work inside an existing folder
  // and clear away only what it added.
  fs::create_directories(dir);
  const VvsRun::Result run = ws.Vvs({"demo", "--dir", dir.string()});
  EXPECT_EQ(run.exitCode, 0) << run.failure << run.err << run.out;
  // Lower-casing the summary lets the step names match however they are capitalised; the failure
  // message still prints the original text.
  const std::string summary = Lower(run.out);
  for (const char* step : {"upload", "download", "large file", "md5"})
    EXPECT_NE(summary.find(step), std::string::npos)
        << "the summary does not mention " << step << ":\n"
        << run.out;
  // is_empty throws when the path does not exist, so the test also fails if the demonstration
  // removes the folder it was given.
  EXPECT_TRUE(fs::is_empty(dir)) << "the demo's workspace was not removed";
}

}  // namespace
