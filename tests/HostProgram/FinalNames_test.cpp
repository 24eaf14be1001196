// What `vvs get` puts under a file's final name: only a stream that arrived complete in a
// request that succeeded, and never over a file it was not told to replace (--force),
// also when the disk fails at the end or another program creates the file meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "KROTestSupport.h"
#include "TestData.h"
#include "VvsFaults.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `vvs get` of the URLs into folder, on a disk with the faults.
VvsRun::Result GetWithFaults(VvsWorkspace& ws, const std::vector<std::string>& options,
                             const fs::path& folder, const std::vector<std::string>& urls,
                             const std::string& faults) {
  VvsRun run(ws.Root() / "faulty-run");
  return run.Run(VVS_PROGRAM,
                 Joined(Joined(Joined({"get"}, options), {"--to", folder.string()}), urls),
                 WithFaults(ws.Environment(), faults), ws.Input());
}

struct FailedRequestCase {
  const char* label;
  std::vector<std::string> get;  // options of vvs get
  bool large;                    // large files, through the large-file roots
  const char* faults;
  const char* cause;  // what the messages or the error log say went wrong
};

void PrintTo(const FailedRequestCase& c, std::ostream* os) { *os << c.label; }

class FailedRequest : public testing::TestWithParam<FailedRequestCase> {};

// One stream whose file cannot be closed, or a final sync that fails, leaves every file
// of the request out: none of them is known to be complete and durable.
TEST_P(FailedRequest, PutsNoFileInPlaceAndNamesEveryStream) {
  const FailedRequestCase& c = GetParam();
  VvsWorkspace ws;
  const fs::path in = c.large ? ws.WorkingRoot() / "in" : ws.Input();
  const fs::path first = ws.Write(in / "a.txt", "the first stream\n");
  const fs::path second = ws.Write(in / "b.dat", RandomBytes(300000, 31));
  const std::vector<std::string> urls =
      ws.Store({first.string(), second.string()},
               c.large ? std::vector<std::string>{"--large"} : std::vector<std::string>{});
  ASSERT_EQ(urls.size(), 2u);
  const fs::path out = (c.large ? ws.WorkingRoot() : ws.Root()) / "out";

  const VvsRun::Result get = GetWithFaults(ws, c.get, out, urls, c.faults);
  EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
  EXPECT_EQ(get.out, "") << "a result line for a file that is not in place";
  for (const std::string& url : urls)
    EXPECT_TRUE(Contains(get.err, "vvs: " + url + ": ")) << get.err;
  const std::string log = kro_test::ReadFile(ws.ErrorLog());
  EXPECT_TRUE(Contains(get.err + log, c.cause)) << get.err << log;
  EXPECT_EQ(Entries(out), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRequest,
    testing::Values(
        FailedRequestCase{"sync", {}, false, "sync", "could not be made durable"},
        FailedRequestCase{"close", {}, false, "close:b.dat", "the destination cannot be closed"},
        FailedRequestCase{
            "compressed_close", {"--compress"}, false, "close:b.dat", "not put in place"},
        FailedRequestCase{"large_sync", {"--large"}, true, "sync", "download failed"},
        FailedRequestCase{
            "threads_sync", {"--threads", "2"}, false, "sync", "could not be made durable"},
        FailedRequestCase{"threads_close",
                          {"--threads", "2"},
                          false,
                          "close:b.dat",
                          "the destination cannot be closed"},
        FailedRequestCase{"threads_compressed_close",
                          {"--threads", "2", "--compress"},
                          false,
                          "close:b.dat",
                          "not put in place"}),
    [](const testing::TestParamInfo<FailedRequestCase>& row) {
      return std::string(row.param.label);
    });

// The files are complete and in place, but their names may not survive a crash: that is
// no success either.
TEST(FolderSync, ThatFailsIsReported) {
  VvsWorkspace ws;
  ws.Write("notes.txt", "notes\n");
  const std::vector<std::string> urls = ws.Store({"notes.txt"});
  ASSERT_EQ(urls.size(), 1u);
  const fs::path out = ws.Root() / "out";

  const VvsRun::Result get = GetWithFaults(ws, {}, out, urls, "folder-sync");
  EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
  EXPECT_EQ(get.out, "");
  EXPECT_TRUE(Contains(get.err, "vvs: " + urls[0] + ": in place as " +
                                    (out / "notes.txt").string() +
                                    ", but the folder could not be synced"))
      << get.err;
  EXPECT_EQ(kro_test::ReadFile(out / "notes.txt"), "notes\n");
  EXPECT_EQ(Entries(out), std::set<std::string>{"notes.txt"});
}

struct ClashCase {
  const char* label;
  std::vector<std::string> get;  // options of vvs get besides --force
  const char* faults;
  bool appears;  // another program creates report.pdf during the download
  bool force;
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.label; }

class Clash : public testing::TestWithParam<ClashCase> {};

// The check before the download finds nothing; the file appears while the streams travel.
// Only the final rename can see it, and it replaces the file only with --force.
TEST_P(Clash, AFileThatAppearsDuringTheDownloadIsReplacedOnlyWithForce) {
  const ClashCase& c = GetParam();
  VvsWorkspace ws;
  const std::string report = RandomBytes(70000, 33);
  ws.Write("report.pdf", report);
  ws.Write("notes.txt", "notes\n");
  const std::vector<std::string> urls = ws.Store({"report.pdf", "notes.txt"});
  ASSERT_EQ(urls.size(), 2u);
  const fs::path out = ws.Root() / "out";
  std::vector<std::string> options = c.get;
  if (c.force) options.push_back("--force");

  const VvsRun::Result get = GetWithFaults(ws, options, out, urls, c.faults);
  const bool kept = c.appears && !c.force;
  EXPECT_EQ(get.exitCode, kept ? 1 : 0) << get.failure << get.err;
  const VvsListing listing = VvsListing::Parse(VvsListing::Command::kGet, false, get.out);
  ASSERT_EQ(listing.problem, "") << get.out;
  std::set<std::string> listed;
  for (const VvsListing::Row& row : listing.rows) listed.insert(fs::path(row.file).filename());
  const std::set<std::string> expected =
      kept ? std::set<std::string>{"notes.txt"} : std::set<std::string>{"notes.txt", "report.pdf"};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(kro_test::ReadFile(out / "notes.txt"), "notes\n");
  if (kept) {
    EXPECT_TRUE(kro_test::ReadFile(out / "report.pdf") == "appeared\n")
        << "the other program's file was replaced";
    EXPECT_TRUE(Contains(get.err, "vvs: " + urls[0] + ": " + (out / "report.pdf").string() +
                                      " appeared during the download"))
        << get.err;
  } else {
    EXPECT_TRUE(kro_test::ReadFile(out / "report.pdf") == report) << "report.pdf is not the stream";
  }
  EXPECT_EQ(Entries(out), (std::set<std::string>{"notes.txt", "report.pdf"}));
}

INSTANTIATE_TEST_SUITE_P(
    Renames, Clash,
    testing::Values(
        ClashCase{"appears", {}, "appear:report.pdf", true, false},
        ClashCase{"appears_threads", {"--threads", "2"}, "appear:report.pdf", true, false},
        ClashCase{"appears_no_rename_flags", {}, "appear:report.pdf,no-rename-flags", true, false},
        ClashCase{"appears_forced", {}, "appear:report.pdf", true, true},
        ClashCase{
            "appears_forced_no_rename_flags", {}, "appear:report.pdf,no-rename-flags", true, true},
        ClashCase{"none_no_rename_flags", {}, "no-rename-flags", false, false}),
    [](const testing::TestParamInfo<ClashCase>& row) { return std::string(row.param.label); });

}  // namespace
