// What `vvs` does when a request cannot be met: it says so on standard error, naming the
// file, URL or folder, exits 1 (2 for a request that makes no sense), prints no results,
// and neither stores nor writes anything half-way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "KROTestSupport.h"
#include "ReadOnlyFolder.h"
#include "SmallFileSystem.h"
#include "StoredStream.h"
#include "TestData.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

// Every file under a folder (recursively), to see that nothing was added.
std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_directory()) files.insert(it->path().lexically_relative(folder).string());
  return files;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr const char* kNeverStored =
    "zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(txt,'ghost.txt',1,1,'vvs','main')";

constexpr const char* kNotHeld = "no store holds this stream";
constexpr const char* kNotVault = "not a vault URL";

struct UnknownUrlCase {
  const char* label;
  const char* command;  // get or cat
  const char* url;
  bool alongWithAKnownOne;  // get only: a stored URL asked for in the same request
  const char* message;      // what the program says of the URL
};

// Failures name the case, not its bytes.
void PrintTo(const UnknownUrlCase& c, std::ostream* os) { *os << c.label; }

class UnknownUrl : public testing::TestWithParam<UnknownUrlCase> {};

TEST_P(UnknownUrl, IsNamedAndNothingMoves) {
  const UnknownUrlCase& c = GetParam();
  VvsWorkspace ws;
  const fs::path out = ws.Root() / "out";
  std::vector<std::string> arguments{c.command};
  if (std::string(c.command) == "get") arguments.insert(arguments.end(), {"--to", out.string()});
  if (c.alongWithAKnownOne) {
    ws.Write("known.txt", "a stream that exists\n");
    const std::vector<std::string> urls = ws.Store({"known.txt"});
    ASSERT_EQ(urls.size(), 1u);
    arguments.push_back(urls[0]);
  }
  arguments.push_back(c.url);

  const VvsRun::Result run = ws.Vvs(arguments);
  EXPECT_EQ(run.exitCode, 1) << run.failure << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, std::string("vvs: ") + c.url + ": " + c.message)) << run.err;
  EXPECT_EQ(FilesUnder(out), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UnknownUrl,
    testing::Values(UnknownUrlCase{"get_never_stored", "get", kNeverStored, false, kNotHeld},
                    UnknownUrlCase{"get_with_a_known_one", "get", kNeverStored, true, kNotHeld},
                    UnknownUrlCase{"get_not_a_vault_url", "get", "https://example.com/ghost.txt",
                                   false, kNotVault},
                    UnknownUrlCase{"get_garbage_after_the_scheme", "get", "zub:garbage", false,
                                   kNotVault},
                    UnknownUrlCase{"cat_never_stored", "cat", kNeverStored, false, kNotHeld},
                    UnknownUrlCase{"cat_not_a_vault_url", "cat", "https://example.com/ghost.txt",
                                   false, kNotVault}),
    [](const testing::TestParamInfo<UnknownUrlCase>& row) { return std::string(row.param.label); });

struct BadInputCase {
  const char* label;
  bool makeFolder;  // the argument is a folder rather than nothing at all
  const char* problem;
  int exitCode;  // 1 a file that cannot be stored, 2 a usage error
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.label; }

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsNamedAndNothingIsSent) {
  const BadInputCase& c = GetParam();
  VvsWorkspace ws;
  ws.Write("first.txt", "stored before\n");
  ASSERT_EQ(ws.Store({"first.txt"}).size(), 1u);
  const std::set<std::string> before = FilesUnder(ws.DataDir());

  ws.Write("good.txt", "would be stored\n");
  if (c.makeFolder) fs::create_directories(ws.Input() / "bad");
  const VvsRun::Result put = ws.Vvs({"put", "good.txt", "bad"});
  EXPECT_EQ(put.exitCode, c.exitCode) << put.failure << put.err;
  EXPECT_EQ(put.out, "") << "no URL and no receipt when nothing was sent";
  EXPECT_TRUE(Contains(put.err, std::string("vvs: bad: ") + c.problem)) << put.err;
  EXPECT_EQ(FilesUnder(ws.DataDir()), before) << "something reached the store";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    testing::Values(BadInputCase{"missing", false, "no such file", 1},
                    BadInputCase{"folder_without_r", true, "a folder; use -r", 2}),
    [](const testing::TestParamInfo<BadInputCase>& row) { return std::string(row.param.label); });

// One file of several cannot be stored (its store is full, or it cannot be read): the
// others are stored all the same, and `vvs put` says so per file: each stored one with
// its URL and store, the failed one on standard error with the reason; exit 1. The
// receipt lists exactly what the store holds, and what it lists comes back.
struct PartialPutCase {
  const char* label;
  bool storeFull;  // else: the middle file cannot be read
  bool inTransaction;
};

void PrintTo(const PartialPutCase& c, std::ostream* os) { *os << c.label; }

class PartialPut : public testing::TestWithParam<PartialPutCase> {};

TEST_P(PartialPut, ReportsEachFileAsTheStoreHoldsIt) {
  const PartialPutCase& c = GetParam();
  VvsWorkspace ws;
  const fs::path store = ws.DataDir() / "stores" / "LocalStore";
  SmallFileSystem small(store, "512k");
  if (c.storeFull && !small.Ready()) GTEST_SKIP() << small.Why();
  if (!c.storeFull && ::geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
  ws.Write("first.txt", "the first file\n");
  ws.Write("middle.bin", RandomBytes(c.storeFull ? 1024 * 1024 : 5000, 31));
  ws.Write("last.txt", "the last file\n");
  if (!c.storeFull) {
    ASSERT_EQ(::chmod((ws.Input() / "middle.bin").c_str(), 0), 0);
  }

  std::vector<std::string> arguments{"put"};
  if (c.inTransaction) arguments.push_back("--transaction");
  arguments.insert(arguments.end(), {"--receipts", "first.txt", "middle.bin", "last.txt"});
  const VvsRun::Result put = ws.Vvs(arguments);

  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  const VvsListing listing = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  ASSERT_EQ(listing.problem, "") << put.out;
  ASSERT_EQ(listing.rows.size(), 2u) << put.out << put.err;
  EXPECT_EQ(listing.rows[0].file, "first.txt");
  EXPECT_EQ(listing.rows[1].file, "last.txt");
  for (const VvsListing::Row& row : listing.rows) EXPECT_EQ(row.store, "LocalStore");
  EXPECT_TRUE(Contains(put.err, "vvs: middle.bin: not stored")) << put.err;
  EXPECT_FALSE(Contains(put.err, "vvs: first.txt")) << put.err;
  EXPECT_FALSE(Contains(put.err, "vvs: last.txt")) << put.err;
  ASSERT_EQ(listing.receipts.size(), 1u) << put.out;
  EXPECT_TRUE(Contains(listing.receipts[0].second, ";streams=2;")) << listing.receipts[0].second;

  std::set<std::string> streams;
  for (const std::string& name : FilesUnder(store))
    if (name[0] != '.') streams.insert(name);
  EXPECT_EQ(streams.size(), 2u) << "the store holds what the receipt lists, no more";

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get =
      ws.Vvs({"get", "--to", out.string(), listing.rows[0].url, listing.rows[1].url});
  EXPECT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(kro_test::ReadFile(out / "first.txt"), "the first file\n");
  EXPECT_EQ(kro_test::ReadFile(out / "last.txt"), "the last file\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PartialPut,
    testing::Values(PartialPutCase{"store_full", true, false},
                    PartialPutCase{"store_full_in_a_transaction", true, true},
                    PartialPutCase{"unreadable_file", false, false},
                    PartialPutCase{"unreadable_file_in_a_transaction", false, true}),
    [](const testing::TestParamInfo<PartialPutCase>& row) { return std::string(row.param.label); });

TEST(Get, IntoAReadOnlyFolderIsRefused) {
  VvsWorkspace ws;
  ws.Write("notes.txt", "notes\n");
  const std::vector<std::string> urls = ws.Store({"notes.txt"});
  ASSERT_EQ(urls.size(), 1u);
  ReadOnlyFolder folder(ws.Root() / "read-only");
  if (!folder.Ready()) GTEST_SKIP() << "no read-only folder here: " << folder.Why();

  const VvsRun::Result get = ws.Vvs({"get", "--to", folder.path().string(), urls[0]});
  EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
  EXPECT_EQ(get.out, "");
  EXPECT_TRUE(Contains(get.err, "vvs: " + folder.path().string() + ": cannot write here"))
      << get.err;
  EXPECT_EQ(FilesUnder(folder.path()), std::set<std::string>{});
}

TEST(Get, ReplacesAnExistingFileOnlyWithForce) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(70000, 21);
  ws.Write("report.pdf", bytes);
  const std::vector<std::string> urls = ws.Store({"report.pdf"});
  ASSERT_EQ(urls.size(), 1u);
  const fs::path out = ws.Root() / "out";
  const fs::path target = ws.Write(out / "report.pdf", "the user's own file\n");

  const VvsRun::Result refused = ws.Vvs({"get", "--to", out.string(), urls[0]});
  EXPECT_EQ(refused.exitCode, 1) << refused.failure << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(Contains(refused.err, "vvs: " + target.string() + ": exists")) << refused.err;
  EXPECT_EQ(kro_test::ReadFile(target), "the user's own file\n");
  EXPECT_EQ(FilesUnder(out), std::set<std::string>{"report.pdf"});

  const VvsRun::Result forced = ws.Vvs({"get", "--force", "--to", out.string(), urls[0]});
  EXPECT_EQ(forced.exitCode, 0) << forced.failure << forced.err;
  EXPECT_TRUE(kro_test::ReadFile(target) == bytes) << "the file was not replaced by the stream";
  EXPECT_EQ(FilesUnder(out), std::set<std::string>{"report.pdf"});
}

TEST(Get, TwoStreamsOfTheSameNameAreRefusedBeforeAnythingMoves) {
  VvsWorkspace ws;
  ws.Write("a/same.txt", "from a\n");
  ws.Write("b/same.txt", "from b\n");
  const std::vector<std::string> urls = ws.Store({"a/same.txt", "b/same.txt"});
  ASSERT_EQ(urls.size(), 2u);
  const fs::path out = ws.Root() / "out";

  const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), urls[0], urls[1]});
  EXPECT_EQ(get.exitCode, 2) << get.failure << get.err;
  EXPECT_EQ(get.out, "");
  EXPECT_TRUE(Contains(get.err, "vvs: ")) << get.err;
  EXPECT_EQ(FilesUnder(out), std::set<std::string>{});
}

// The file the local stores keep with exactly these bytes; empty when there is none.
struct DamagedStreamCase {
  const char* label;
  std::vector<std::string> options;  // of vvs get
  bool arrives;                      // the files arrive (nothing checks the MD5)
};

void PrintTo(const DamagedStreamCase& c, std::ostream* os) { *os << c.label; }

class DamagedStream : public testing::TestWithParam<DamagedStreamCase> {};

// One stored stream's bytes are changed in place, its length kept, so only its MD5 tells.
// With checksum control the request fails naming the damage and nothing is placed;
// without, every file arrives and shows the MD5 of the bytes that arrived, not the one
// recorded. Enough files that their MD5s are read on several threads.
TEST_P(DamagedStream, IsReportedUnlessTheChecksumIsOff) {
  const DamagedStreamCase& c = GetParam();
  VvsWorkspace ws;
  constexpr std::size_t kFiles = 40, kDamaged = 7;
  std::vector<std::string> files, contents;
  for (std::size_t i = 0; i < kFiles; ++i) {
    files.push_back("f" + std::to_string(i) + ".bin");
    contents.push_back(RandomBytes(3000 + i, static_cast<unsigned>(100 + i)));
    ws.Write(files.back(), contents.back());
  }
  const std::vector<std::string> urls = ws.Store(files);
  ASSERT_EQ(urls.size(), kFiles);
  const fs::path stored = StoredFileWith(ws.DataDir() / "stores", contents[kDamaged]);
  ASSERT_FALSE(stored.empty()) << "the stored stream was not found";
  contents[kDamaged][10] = static_cast<char>(contents[kDamaged][10] ^ 0x5a);
  {
    std::fstream file(stored, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(10);
    file.put(contents[kDamaged][10]);
    ASSERT_TRUE(file.flush()) << stored;
  }

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get =
      ws.Vvs(Joined(Joined(Joined({"get"}, c.options), {"--to", out.string()}), urls));
  const bool json = std::find(c.options.begin(), c.options.end(), "--json") != c.options.end();
  if (!c.arrives) {
    EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
    // No file line; with --json one error line per stream, the damaged one named.
    if (json) {
      std::istringstream lines(get.out);
      std::size_t count = 0;
      for (std::string line; std::getline(lines, line); ++count) {
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object() && object.contains("error") && !object.contains("file"))
            << line;
      }
      EXPECT_EQ(count, urls.size());
    } else {
      EXPECT_EQ(get.out, "");
    }
    EXPECT_TRUE(Contains(get.err, "vvs: " + urls[kDamaged] + ": download failed")) << get.err;
    EXPECT_TRUE(Contains(get.err, "damaged")) << get.err;
    EXPECT_EQ(FilesUnder(out), std::set<std::string>{});
    return;
  }
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  const VvsListing fetched = VvsListing::Parse(VvsListing::Command::kGet, json, get.out);
  ASSERT_EQ(fetched.problem, "") << get.out;
  ASSERT_EQ(fetched.rows.size(), kFiles) << get.out;
  for (const VvsListing::Row& row : fetched.rows) {
    const std::size_t i =
        static_cast<std::size_t>(std::find(urls.begin(), urls.end(), row.url) - urls.begin());
    ASSERT_LT(i, kFiles) << "a URL that was not asked for: " << row.url;
    EXPECT_EQ(row.md5, Md5Hex(contents[i])) << files[i];
    EXPECT_TRUE(kro_test::ReadFile(out / files[i]) == contents[i]) << files[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DamagedStream,
    testing::Values(
        DamagedStreamCase{"checksum", {}, false},
        DamagedStreamCase{"checksum_json_four_threads", {"--json", "--threads", "4"}, false},
        DamagedStreamCase{"checksum_compressed", {"--compress"}, false},
        DamagedStreamCase{"no_checksum", {"--no-checksum"}, true},
        DamagedStreamCase{
            "no_checksum_json_four_threads", {"--no-checksum", "--json", "--threads", "4"}, true}),
    [](const testing::TestParamInfo<DamagedStreamCase>& row) {
      return std::string(row.param.label);
    });

// A store whose signing key others can read no longer vouches for tickets: every
// download through it is refused. (Through the program the client and the local store
// share one secret, so a forged ticket cannot be made from the command line.)
TEST(Tickets, AStoreWithAnExposedKeyRefusesThem) {
  VvsWorkspace ws;
  ws.Write("secret-plan.txt", "do not hand out\n");
  const std::vector<std::string> urls = ws.Store({"secret-plan.txt"});
  ASSERT_EQ(urls.size(), 1u);
  const fs::path key = ws.DataDir() / "secrets" / "LocalStore.key";
  ASSERT_TRUE(fs::exists(key)) << key;
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), urls[0]});
  EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
  EXPECT_EQ(get.out, "");
  EXPECT_TRUE(Contains(get.err, "vvs: " + urls[0] + ": ")) << get.err;
  EXPECT_EQ(FilesUnder(out), std::set<std::string>{});

  const VvsRun::Result cat = ws.Vvs({"cat", urls[0]});
  EXPECT_EQ(cat.exitCode, 1) << cat.failure << cat.err;
  EXPECT_EQ(cat.out, "");
  EXPECT_TRUE(Contains(cat.err, "vvs: " + urls[0] + ": ")) << cat.err;
}

struct BrokenSettingsCase {
  const char* label;
  const char* storesJson;
  const char* problem;  // what the program and the error log say after "<file>: "
};

void PrintTo(const BrokenSettingsCase& c, std::ostream* os) { *os << c.label; }

class BrokenStoreSettings : public testing::TestWithParam<BrokenSettingsCase> {};

// Broken store settings are named as such, with the file and the place, before anything
// moves: not "not stored (0x80004005)", not "no store holds this stream", and never the
// embedded stores instead.
TEST_P(BrokenStoreSettings, AreNamedBeforeAnythingMoves) {
  VvsWorkspace ws;
  ws.Write("kept.txt", "stored while the settings were fine\n");
  const std::vector<std::string> urls = ws.Store({"kept.txt"});
  ASSERT_EQ(urls.size(), 1u);
  const std::set<std::string> before = FilesUnder(ws.DataDir());
  const fs::path stores = ws.Settings() / "Stores.json";
  ws.Write(stores, GetParam().storesJson);
  fs::permissions(stores, fs::perms::owner_read | fs::perms::owner_write);
  const std::string expected =
      "vvs: store settings: " + stores.string() + ": " + GetParam().problem;

  ws.Write("new.txt", "would be stored\n");
  const VvsRun::Result put = ws.Vvs({"put", "new.txt"});
  EXPECT_EQ(put.exitCode, 3) << put.failure << put.err;
  EXPECT_EQ(put.out, "");
  EXPECT_TRUE(Contains(put.err, expected)) << put.err;
  EXPECT_EQ(FilesUnder(ws.DataDir()), before) << "something reached a store";

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), urls[0]});
  EXPECT_EQ(get.exitCode, 3) << get.failure << get.err;
  EXPECT_TRUE(Contains(get.err, expected)) << get.err;
  EXPECT_FALSE(Contains(get.err, kNotHeld)) << get.err;
  EXPECT_EQ(FilesUnder(out), std::set<std::string>{});
  EXPECT_TRUE(
      Contains(kro_test::ReadFile(ws.ErrorLog()), stores.string() + ": " + GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenStoreSettings,
    testing::Values(
        BrokenSettingsCase{"truncated", R"({"stores": [{"name": "Main")",
                           "line 1, column 28: syntax error while parsing object - unexpected end "
                           "of input; expected '}'"},
        BrokenSettingsCase{"no_stores", R"({"stores": []})", R"("stores" is empty)"},
        BrokenSettingsCase{"misspelt_key", R"({"Stores": []})", R"(unknown key "Stores")"},
        BrokenSettingsCase{"no_secret",
                           R"({"stores": [{"name": "Main", "actionUrl": "file:///nowhere/main"}]})",
                           "store entry 1 (Main) has no secret"},
        BrokenSettingsCase{
            "http_url",
            R"({"stores": [{"name": "Main", "actionUrl": "http://127.0.0.1/m", "secret": "s"}]})",
            R"(store entry 1 (Main): "actionUrl" is not served by any store)"},
        BrokenSettingsCase{
            "relative_url",
            R"({"stores": [{"name": "Main", "actionUrl": "stores/main", "secret": "s"}]})",
            R"(store entry 1 (Main): "actionUrl" is not served by any store)"},
        BrokenSettingsCase{
            "unknown_kind",
            R"({"stores": [{"name": "Main", "actionUrl": "file:///nowhere/m", "kind": "ordnary", "secret": "s"}]})",
            R"(store entry 1 (Main): "kind" is "ordnary")"}),
    [](const testing::TestParamInfo<BrokenSettingsCase>& row) {
      return std::string(row.param.label);
    });

// A configured store on a disk that is not there: the put names the store's folder in
// words, points to no error log that has nothing to add, and makes no folder.
TEST(ConfiguredStore, WhoseFolderIsMissingIsNamedAndNotMade) {
  VvsWorkspace ws;
  const fs::path folder = ws.Root() / "unmounted" / "main";
  const fs::path stores = ws.Settings() / "Stores.json";
  ws.Write(stores, R"({"stores": [{"name": "Main", "actionUrl": "file://)" + folder.string() +
                       R"(", "secret": "a secret of the store"}]})");
  fs::permissions(stores, fs::perms::owner_read | fs::perms::owner_write);
  ws.Write("doc.txt", "a document\n");
  const VvsRun::Result put = ws.Vvs({"put", "doc.txt"});
  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  EXPECT_EQ(put.out, "");
  EXPECT_TRUE(Contains(put.err, "vvs: doc.txt: not stored: ")) << put.err;
  EXPECT_TRUE(Contains(put.err, folder.string())) << put.err;
  EXPECT_TRUE(Contains(put.err, "the store's folder does not exist")) << put.err;
  EXPECT_FALSE(Contains(put.err, "see the error log")) << put.err;
  EXPECT_FALSE(fs::exists(ws.Root() / "unmounted")) << "a configured store is never created";
}

TEST(LargeFiles, AMissingStagingRootIsNamedInTheErrorLogAndInWords) {
  VvsWorkspace ws;
  ws.Write(ws.WorkingRoot() / "big.bin", "a large file\n");
  fs::remove_all(ws.StagingRoot());
  const VvsRun::Result put = ws.Vvs({"put", "--large", "big.bin"}, ws.WorkingRoot());
  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  EXPECT_TRUE(
      Contains(put.err,
               "vvs: big.bin: not stored: not found (a file, folder or store is missing); see the "
               "error log (KRO_ERROR_LOG)\n"))
      << "words, not a hex code, and no retry that cannot help: " << put.err;
  EXPECT_TRUE(Contains(
      kro_test::ReadFile(ws.ErrorLog()),
      "the large-file staging root " + ws.StagingRoot().string() + " is not an existing folder"))
      << kro_test::ReadFile(ws.ErrorLog());
  EXPECT_FALSE(fs::exists(ws.StagingRoot())) << "a missing root is not created";
}

}  // namespace
