// `vvs config`: the settings in force with their sources, and the large-file roots
// written so that large files travel with no environment variable set.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ConfigLargeFile, WritesRootsTheLargeFilesThenTravelThrough) {
  VvsWorkspace ws(VvsWorkspace::LargeFileRoots::kMissing);
  const fs::path root = ws.Root() / "lf-roots";
  const VvsRun::Result written = ws.Vvs({"config", "large-file", "--root", root.string()});
  ASSERT_EQ(written.exitCode, 0) << written.failure << written.err;
  EXPECT_EQ(fs::status(ws.Settings() / "LargeFile.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const VvsRun::Result shown = ws.Vvs({"config"});
  ASSERT_EQ(shown.exitCode, 0) << shown.failure << shown.err;
  const std::string file = (ws.Settings() / "LargeFile.json").string();
  EXPECT_TRUE(Contains(shown.out, "UnixLFRootWorkingDir\t" + (root / "work").string() + "\tfile " +
                                      file + " key \"UnixWorkingDirectory \"\n"))
      << shown.out;
  EXPECT_TRUE(Contains(shown.out, "LFServerType\t1\tfile ")) << shown.out;

  const std::string bytes = "a large file, small for the test\n";
  const fs::path source = ws.Write(root / "work" / "model.bin", bytes);
  const VvsRun::Result put = ws.Vvs({"put", "--large", source.string()});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  ASSERT_EQ(stored.rows.size(), 1u) << put.out;
  EXPECT_EQ(stored.rows[0].store, "LocalLargeFileStore");
  const fs::path back = root / "work" / "back";
  const VvsRun::Result get = ws.Vvs({"get", "--large", "--to", back.string(), stored.rows[0].url});
  EXPECT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(kro_test::ReadFile(back / "model.bin"), bytes);
}

struct ConfigFailureCase {
  const char* label;
  const char* existing;  // LargeFile.json before the run; null: none
  std::vector<std::string> arguments;
  int exitCode;
  const char* said;  // on standard error
};

void PrintTo(const ConfigFailureCase& c, std::ostream* os) { *os << c.label; }

class ConfigFailure : public testing::TestWithParam<ConfigFailureCase> {};

TEST_P(ConfigFailure, IsNamedAndLeavesTheFileAsItWas) {
  const ConfigFailureCase& c = GetParam();
  VvsWorkspace ws(VvsWorkspace::LargeFileRoots::kMissing);
  const fs::path file = ws.Settings() / "LargeFile.json";
  if (c.existing != nullptr) ws.Write(file, c.existing);
  std::vector<std::string> arguments = c.arguments;
  for (std::string& a : arguments)
    if (a == "ROOT") a = (ws.Root() / "roots").string();
  const VvsRun::Result run = ws.Vvs(arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.failure << run.err;
  EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
  if (c.existing != nullptr) {
    EXPECT_EQ(kro_test::ReadFile(file), c.existing);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFailure,
    testing::Values(
        ConfigFailureCase{"misspelt_key",
                          "{\"UnixWorkingDirectory\": \"/w\"}\n",
                          {"config"},
                          3,
                          "unknown key \"UnixWorkingDirectory\""},
        ConfigFailureCase{"server_type_out_of_range",
                          "{\"LFServerType \": 7}\n",
                          {"config"},
                          3,
                          "LargeFile.json"},
        ConfigFailureCase{"exists_without_force",
                          "{}\n",
                          {"config", "large-file", "--root", "ROOT"},
                          1,
                          "exists; use --force"},
        ConfigFailureCase{"no_root", nullptr, {"config", "large-file"}, 2, "needs --root"},
        ConfigFailureCase{"unknown_subcommand", nullptr, {"config", "stores"}, 2, "large-file"}),
    [](const testing::TestParamInfo<ConfigFailureCase>& row) {
      return std::string(row.param.label);
    });

}  // namespace
