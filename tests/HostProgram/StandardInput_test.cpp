// `vvs put - --name NAME`: standard input stored as the document NAME, through a
// private spool file that is gone when the put ends, however it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "TestData.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

// Feeds bytes to the put command on standard input and checks what is stored, what is printed and
// what remains on disk. On success, the row parsed from the JSON output supplies the URL, and the
// same bytes must come back through both cat and get while ls reports their path and size. The
// other two tests cover command lines that are refused with status 2 and a store that fails with
// status 1. Each run uses a fresh VvsWorkspace, whose temporary folder must be empty after the
// put.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// This process's umask, which the program inherits.
mode_t Umask() {
  // A process can read its umask only by setting it, so the mask is 0 until the second call puts
  // it back. A file created by another thread in between would get wider permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

struct InputCase {
  const char* label;
  std::size_t size;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// InputCase. Without it a failure would dump the struct's raw bytes.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.label; }

class PutFromStandardInput : public testing::TestWithParam<InputCase> {};

TEST_P(PutFromStandardInput, StoresTheBytesUnderTheNameAndKeepsNoSpoolFile) {
  VvsWorkspace ws;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. A size of 0
  // gives an empty string, which must be stored like any other content.
  const std::string bytes = RandomBytes(GetParam().size, 21);
  const VvsRun::Result put =
      ws.VvsWithInput({"put", "--json", "-", "--name", "notes/from pipe.bin"}, bytes);
  ASSERT_EQ(0, put.exitCode) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, true, put.out);
  ASSERT_EQ("", stored.problem) << put.out;
  ASSERT_EQ(1u, stored.rows.size()) << put.out;
  const VvsListing::Row& row = stored.rows[0];
  EXPECT_EQ("-", row.file);
  EXPECT_EQ("notes/from pipe.bin", row.path);
  EXPECT_EQ(bytes.size(), row.size);
  EXPECT_EQ(Md5Hex(bytes), row.md5);
  // The space in the name may stand in the URL as it is or percent-encoded; either spelling
  // passes.
  EXPECT_TRUE(Contains(row.url, "from pipe.bin") || Contains(row.url, "from%20pipe.bin"))
      << "the URL is named after the document: " << row.url;
  EXPECT_EQ(std::set<std::string>{}, Entries(ws.SystemTemporary())) << "the spool file stayed";

  const VvsRun::Result cat = ws.Vvs({"cat", row.url});
  EXPECT_EQ(0, cat.exitCode) << cat.failure << cat.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(cat.out == bytes) << "cat gives other bytes";

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), "notes/from pipe.bin"});
  ASSERT_EQ(0, get.exitCode) << get.failure << get.err;
  const fs::path got = out / "notes" / "from pipe.bin";
  EXPECT_TRUE(kro_test::ReadFile(got) == bytes) << "get gives other bytes";
  struct stat info {};
  ASSERT_EQ(0, ::stat(got.c_str(), &info));
  // With a umask of 022 the expected mode is 0666 & ~0022 = 0644. The 07777 mask drops the file
  // type bits from st_mode. A file that kept an owner-only mode such as 0600 would fail here under
  // that umask.
  EXPECT_EQ(0666 & ~Umask(), info.st_mode & 07777) << "the mode a new file gets";

  const VvsRun::Result ls = ws.Vvs({"ls", "--json", "notes"});
  ASSERT_EQ(0, ls.exitCode) << ls.err;
  // The false argument makes a parse error return a discarded value instead of throwing, so the
  // next check fails with the output shown. Parsing the whole output at once also means that a
  // second JSON line would be an error.
  const nlohmann::json listed = nlohmann::json::parse(ls.out, nullptr, false);
  ASSERT_TRUE(listed.is_object()) << ls.out;
  EXPECT_EQ("notes/from pipe.bin", listed["path"]);
  EXPECT_EQ(bytes.size(), listed["size"].get<std::uint64_t>());

  // Always stored anew, though nothing changed: standard input cannot be compared.
  const VvsRun::Result again =
      ws.VvsWithInput({"put", "-", "--name", "notes/from pipe.bin"}, bytes);
  EXPECT_EQ(0, again.exitCode) << again.err;
  EXPECT_FALSE(Contains(again.out, "skipped")) << again.out;
  // The second put must not print the first one's URL, which shows that the same bytes under the
  // same name were given a new one.
  EXPECT_FALSE(Contains(again.out, row.url)) << again.out;
}

// The larger case is 3 * 1048576 + 7 = 3145735 bytes, so it does not end on a power-of-two block
// boundary. The empty case covers input that ends before its first byte.
INSTANTIATE_TEST_SUITE_P(Sizes, PutFromStandardInput,
                         testing::Values(InputCase{"several_mebibytes", 3 * (1 << 20) + 7},
                                         InputCase{"empty", 0}),
                         [](const testing::TestParamInfo<InputCase>& p) {
                           return std::string(p.param.label);
                         });

struct WrongInputCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* words;  // in the usage message
};

void PrintTo(const WrongInputCase& c, std::ostream* os) { *os << c.label; }

class WrongStandardInputPut : public testing::TestWithParam<WrongInputCase> {};

TEST_P(WrongStandardInputPut, IsAUsageErrorAndReadsNothing) {
  const WrongInputCase& c = GetParam();
  VvsWorkspace ws;
  // The file and the list exist so that rows naming them are refused for the combination of
  // arguments, not for a missing file.
  ws.Write("a.txt", "a file\n");
  ws.Write("list", "a.txt\n");
  const VvsRun::Result put = ws.VvsWithInput(c.arguments, "bytes on standard input\n");
  EXPECT_EQ(2, put.exitCode) << put.failure << put.err;
  EXPECT_EQ("", put.out);
  // The exit status and the hint are the same for all rows, so these words are what shows that the
  // command line was refused for the intended reason.
  EXPECT_TRUE(Contains(put.err, c.words)) << put.err;
  EXPECT_TRUE(Contains(put.err, "Try 'vvs put --help'.")) << put.err;
  EXPECT_FALSE(fs::exists(ws.DataDir() / "stores")) << "something reached a store";
  EXPECT_EQ(std::set<std::string>{}, Entries(ws.SystemTemporary()));
}

// The last row writes --name= as one argument, which gives the option an empty value rather than
// leaving the value out.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WrongStandardInputPut,
    testing::Values(
        WrongInputCase{"dash_without_name", {"put", "-"}, "needs --name VAULT-PATH"},
        WrongInputCase{"name_without_dash", {"put", "--name", "x"}, "give '-' with it"},
        WrongInputCase{"name_with_files", {"put", "--name", "x", "a.txt"}, "give '-' with it"},
        WrongInputCase{"dash_twice", {"put", "-", "-", "--name", "x"}, "only once"},
        WrongInputCase{
            "dash_with_files", {"put", "-", "a.txt", "--name", "x"}, "cannot be put with files"},
        WrongInputCase{"dash_with_r", {"put", "-r", "-", "--name", "x"}, "-r does not apply"},
        WrongInputCase{
            "dash_with_large", {"put", "--large", "-", "--name", "x"}, "--large does not apply"},
        WrongInputCase{"dash_with_a_list",
                       {"put", "--from", "list", "-", "--name", "x"},
                       "cannot be put with --from"},
        WrongInputCase{"name_climbs", {"put", "-", "--name", "../x"}, "is not a vault path"},
        WrongInputCase{"name_absolute", {"put", "-", "--name", "/etc/x"}, "is not a vault path"},
        WrongInputCase{"name_empty", {"put", "-", "--name="}, "is not a vault path"}),
    [](const testing::TestParamInfo<WrongInputCase>& p) { return std::string(p.param.label); });

// The store cannot take the stream: nothing is recorded and the spool file goes too.
TEST(PutFromStandardInputFails, WhenTheStoreCannotTakeIt) {
  VvsWorkspace ws;
  // A regular file in the folder's place makes the store fail even when the test runs as the
  // superuser, whom a read-only folder would not stop.
  ws.Write(ws.DataDir() / "stores", "a file where the stores' folder belongs");
  const VvsRun::Result put =
      ws.VvsWithInput({"put", "-", "--name", "kept.bin"}, RandomBytes(200000, 22));
  EXPECT_EQ(1, put.exitCode) << put.failure << put.err;
  EXPECT_EQ("", put.out);
  // The dash stands where a file's name would be in the message, since the input has no name of
  // its own.
  EXPECT_TRUE(Contains(put.err, "vvs: -: ")) << put.err;
  EXPECT_EQ(std::set<std::string>{}, Entries(ws.SystemTemporary())) << "the spool file stayed";
  // An empty listing shows that the failed put left no entry for kept.bin behind.
  const VvsRun::Result ls = ws.Vvs({"ls"});
  EXPECT_EQ("", ls.out);
}

}  // namespace
