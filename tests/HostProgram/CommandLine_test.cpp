// The habits every command shares: parseable results whatever the names, lists of
// arguments read from a file, how much is said on standard error, and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "KROTestSupport.h"
#include "TestData.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Names that would split a line or a field of the text output, or look quoted.
const std::vector<std::string> kOddNames = {"tab\there.txt",   "line\nbreak.txt",
                                            "\"quoted\".txt",  "bell\a and del\x7F.txt",
                                            "cr at the end\r", "plain.txt"};

// Every name comes back from `vvs ls` as one field of one line; the first fields of the
// listing, written to a file, are a --from list that restores each name byte for byte.
TEST(QuotedNames, RoundTripThroughTheListingAndAFromList) {
  VvsWorkspace ws;
  for (std::size_t k = 0; k < kOddNames.size(); ++k)
    ws.Write("doc/" + kOddNames[k], RandomBytes(100 + k, static_cast<unsigned>(k)));
  const VvsRun::Result put = ws.Vvs({"put", "-r", "doc"});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  ASSERT_EQ(stored.problem, "") << put.out;
  std::set<std::string> storedPaths;
  for (const VvsListing::Row& row : stored.rows) storedPaths.insert(row.path);

  const VvsRun::Result ls = ws.Vvs({"ls"});
  ASSERT_EQ(ls.exitCode, 0) << ls.failure << ls.err;
  std::string list;
  std::set<std::string> listed;
  for (const std::string& line : Lines(ls.out)) {
    const std::string field = line.substr(0, line.find('\t'));
    listed.insert(VvsListing::Unquoted(field));
    list += field + "\n";
  }
  std::set<std::string> expected;
  for (const std::string& name : kOddNames) expected.insert("doc/" + name);
  EXPECT_EQ(listed, expected) << ls.out;
  EXPECT_EQ(storedPaths, expected) << put.out;

  ws.Write(ws.Root() / "list.txt", list);
  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get =
      ws.Vvs({"get", "--from", (ws.Root() / "list.txt").string(), "--to", out.string()});
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(get.err, "");
  for (std::size_t k = 0; k < kOddNames.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(kro_test::ReadFile(out / "doc" / kOddNames[k]) ==
                RandomBytes(100 + k, static_cast<unsigned>(k)));
  }
  const VvsListing got = VvsListing::Parse(VvsListing::Command::kGet, false, get.out);
  EXPECT_EQ(got.problem, "") << get.out;
  EXPECT_EQ(got.rows.size(), kOddNames.size()) << get.out;
}

// A list far longer than a command line takes: every line is read, and repeated paths
// name the same documents once.
TEST(FromList, TakesAHundredThousandLines) {
  VvsWorkspace ws;
  constexpr int kFiles = 50;
  std::string putList;
  for (int k = 0; k < kFiles; ++k) {
    const std::string name = "doc/f" + std::to_string(k) + ".txt";
    ws.Write(name, "file " + std::to_string(k) + "\n");
    putList += name + "\n";
  }
  ws.Write(ws.Root() / "put.txt", putList);
  const VvsRun::Result put = ws.Vvs({"put", "--from", (ws.Root() / "put.txt").string()});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  EXPECT_EQ(VvsListing::Parse(VvsListing::Command::kPut, false, put.out).rows.size(),
            std::size_t{kFiles});

  std::string getList;
  for (int line = 0; line < 100'000; ++line)
    getList += "doc/f" + std::to_string(line % kFiles) + ".txt\n";
  ws.Write(ws.Root() / "get.txt", getList);
  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get =
      ws.Vvs({"get", "--from", (ws.Root() / "get.txt").string(), "--to", out.string()});
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(Entries(out / "doc").size(), std::size_t{kFiles});
  EXPECT_EQ(kro_test::ReadFile(out / "doc" / "f49.txt"), "file 49\n");

  // verify and rm read the same lists.
  const VvsRun::Result verify = ws.Vvs({"verify", "--from", (ws.Root() / "get.txt").string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.failure << verify.err;
  std::string rmList;
  for (int k = 0; k < 10; ++k) rmList += "doc/f" + std::to_string(k) + ".txt\n";
  ws.Write(ws.Root() / "rm.txt", rmList);
  const VvsRun::Result rm = ws.Vvs({"rm", "--from", (ws.Root() / "rm.txt").string()});
  ASSERT_EQ(rm.exitCode, 0) << rm.failure << rm.err;
  const VvsRun::Result ls = ws.Vvs({"ls"});
  ASSERT_EQ(ls.exitCode, 0) << ls.failure << ls.err;
  EXPECT_EQ(Lines(ls.out).size(), std::size_t{kFiles - 10}) << ls.out;
  EXPECT_EQ(ls.out.find("doc/f9.txt\t"), std::string::npos) << ls.out;
}

struct VerbosityCase {
  const char* label;
  const char* flag;  // null: neither -q nor -v
  bool notes;        // the skipped symbolic link is named
  bool steps;        // the steps are said
};

void PrintTo(const VerbosityCase& c, std::ostream* os) { *os << c.label; }

class Verbosity : public testing::TestWithParam<VerbosityCase> {};

// A put that stores one file and skips a symbolic link: the results stay the same, only
// standard error changes.
TEST_P(Verbosity, ChangesOnlyStandardError) {
  const VerbosityCase& c = GetParam();
  VvsWorkspace ws;
  ws.Write("a.txt", "a\n");
  fs::create_symlink("a.txt", ws.Input() / "link.txt");
  std::vector<std::string> arguments{"put"};
  if (c.flag != nullptr) arguments.push_back(c.flag);
  arguments.insert(arguments.end(), {"a.txt", "link.txt"});
  const VvsRun::Result put = ws.Vvs(arguments);
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  EXPECT_EQ(VvsListing::Parse(VvsListing::Command::kPut, false, put.out).rows.size(), 1u)
      << put.out;
  EXPECT_EQ(Contains(put.err, "vvs: link.txt: "), c.notes) << put.err;
  EXPECT_EQ(Contains(put.err, "vvs: sending 1 files"), c.steps) << put.err;
  if (!c.notes) {
    EXPECT_EQ(put.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, Verbosity,
                         testing::Values(VerbosityCase{"normal", nullptr, true, false},
                                         VerbosityCase{"quiet", "-q", false, false},
                                         VerbosityCase{"quiet_long", "--quiet", false, false},
                                         VerbosityCase{"verbose", "-v", true, true}),
                         [](const testing::TestParamInfo<VerbosityCase>& row) {
                           return std::string(row.param.label);
                         });

// With --json a reader of the results sees every file, the one not stored too.
TEST(JsonResults, HoldALineForAFileNotStored) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
  VvsWorkspace ws;
  ws.Write("good.txt", "stored\n");
  ws.Write("locked.txt", "cannot be read\n");
  ASSERT_EQ(::chmod((ws.Input() / "locked.txt").c_str(), 0), 0);
  const VvsRun::Result put = ws.Vvs({"put", "--json", "good.txt", "locked.txt"});
  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  std::set<std::string> stored, failed;
  for (const std::string& line : Lines(put.out)) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(object.is_object()) << line;
    if (object.contains("error")) {
      failed.insert(object.value("file", ""));
      EXPECT_FALSE(object.value("error", "").empty()) << line;
    } else {
      stored.insert(object.value("file", ""));
    }
  }
  EXPECT_EQ(stored, std::set<std::string>{"good.txt"}) << put.out;
  EXPECT_EQ(failed, std::set<std::string>{"locked.txt"}) << put.out;
  EXPECT_TRUE(Contains(put.err, "vvs: locked.txt: ")) << put.err;
}

// A URL no store holds: with --json the refusal is a line of the results too.
TEST(JsonResults, HoldALineForAStreamRefused) {
  VvsWorkspace ws;
  const std::string url =
      "zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(txt,'a.txt',1,1,'vvs','main')";
  const VvsRun::Result get = ws.Vvs({"get", "--json", "--to", (ws.Root() / "out").string(), url});
  EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
  const std::vector<std::string> lines = Lines(get.out);
  ASSERT_EQ(lines.size(), 1u) << get.out;
  const nlohmann::json object = nlohmann::json::parse(lines[0], nullptr, false);
  EXPECT_EQ(object.value("given", ""), url) << lines[0];
  EXPECT_FALSE(object.value("error", "").empty()) << lines[0];
}

// Receipts are for those who ask: the results are the files' lines only.
TEST(Receipts, ArePrintedOnlyWhenAskedFor) {
  VvsWorkspace ws;
  ws.Write("a.txt", "a\n");
  ws.Write("b.txt", "b\n");
  const VvsRun::Result plain = ws.Vvs({"put", "a.txt"});
  ASSERT_EQ(plain.exitCode, 0) << plain.failure << plain.err;
  EXPECT_EQ(Lines(plain.out).size(), 1u) << plain.out;
  const VvsRun::Result asked = ws.Vvs({"put", "--receipts", "b.txt"});
  ASSERT_EQ(asked.exitCode, 0) << asked.failure << asked.err;
  EXPECT_EQ(VvsListing::Parse(VvsListing::Command::kPut, false, asked.out).receipts.size(), 1u)
      << asked.out;
}

}  // namespace
