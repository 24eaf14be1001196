// Files put into the vault with `vvs put` come back byte for byte with `vvs get` and
// `vvs cat`, whichever way they travel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "KROTestSupport.h"
#include "TestData.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Matches a whole element, so an option written together with its value would not be found.
bool Has(const std::vector<std::string>& flags, const std::string& flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Checks the shape of a new vault URL: zub:(<32 upper
// hex>)SDv1(<format>,'<name>',1,1,'vvs','main').
void ExpectVaultUrl(const std::string& url, const std::string& format, const std::string& name) {
  // Quotes in the name are doubled as in SQL: it's.dat appears in the URL as 'it''s.dat'.
  std::string quoted;
  for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string prefix = "zub:(";
  // The length check guards the substr calls below, which throw when they start past the end.
  // Being fatal, it leaves this helper but not the calling test, which goes on with its next
  // check.
  ASSERT_GT(url.size(), prefix.size() + 33) << url;
  EXPECT_EQ(url.substr(0, prefix.size()), prefix) << url;
  // The identifier takes characters 5 to 36, right after the prefix of five.
  const std::string identifier = url.substr(prefix.size(), 32);
  EXPECT_EQ(identifier.find_first_not_of("0123456789ABCDEF"), std::string::npos) << url;
  // The rest is compared whole, so extra text at the end fails too. For docs/notes.txt it is
  // )SDv1(txt,'notes.txt',1,1,'vvs','main').
  EXPECT_EQ(url.substr(prefix.size() + 32),
            ")SDv1(" + format + ",'" + quoted + "',1,1,'vvs','main')");
}

// One file to put and what should become of it: given finds its line in the put listing, name and
// format are checked in its URL, and name is also the file expected from the get.
struct InputFile {
  std::string given;   // as passed to vvs put, relative to its working folder
  std::string name;    // the file name the stream gets back
  std::string format;  // the format field of its URL
  std::string bytes;
};

std::vector<InputFile> SampleFiles() {
  // The samples cover a file inside a folder, an empty file, an upper-case extension whose format
  // becomes lower case (PNG gives png), a quote in the name, and sizes just off a round number:
  // 1572867 bytes is 1.5 MiB plus 3, and 4099 is 4096 plus 3. The names must differ, as the files
  // all come back into one folder.
  return {
      {"docs/notes.txt", "notes.txt", "txt", "first line\nsecond line\n"},
      {"docs/empty.txt", "empty.txt", "txt", ""},
      {"scan.PNG", "scan.PNG", "png", RandomBytes(kMiB + kMiB / 2 + 3, 1)},
      {"it's.dat", "it's.dat", "dat", RandomBytes(4099, 2)},
  };
}

struct RoundTripCase {
  const char* label;
  std::vector<std::string> put;  // options of vvs put
  std::vector<std::string> get;  // options of vvs get
};

// Failures name the case, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Puts the samples in one call, keys them by the URLs the listing reports, fetches those URLs in a
// second call and compares what arrives. Rows are matched by file or URL and not by position, so
// the order in which vvs reports them is left open.
TEST_P(RoundTrip, EveryFileComesBackByteForByte) {
  const RoundTripCase& c = GetParam();
  VvsWorkspace ws;
  const std::vector<InputFile> inputs = SampleFiles();
  std::vector<std::string> given;
  for (const InputFile& in : inputs) {
    ws.Write(in.given, in.bytes);
    given.push_back(in.given);
  }

  // The same flag picks the options here and the format for the parser below; if the two
  // disagreed, the listing could not be read.
  const bool putJson = Has(c.put, "--json");
  // Receipts are asked for in text; JSON has none.
  const VvsRun::Result put = ws.Vvs(
      Joined(Joined(Joined({"put"}, c.put),
                    putJson ? std::vector<std::string>{} : std::vector<std::string>{"--receipts"}),
             given));
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, putJson, put.out);
  ASSERT_EQ(stored.problem, "") << put.out;
  ASSERT_EQ(stored.rows.size(), inputs.size()) << put.out;

  // Points into inputs, which must therefore stay unchanged while the map is in use.
  std::map<std::string, const InputFile*> byUrl;
  for (const InputFile& in : inputs) {
    SCOPED_TRACE(in.given);
    const auto row = std::find_if(stored.rows.begin(), stored.rows.end(),
                                  [&](const VvsListing::Row& r) { return r.file == in.given; });
    // Fatal, because row is dereferenced next.
    ASSERT_NE(row, stored.rows.end()) << "no result line for the file:\n" << put.out;
    ExpectVaultUrl(row->url, in.format, in.name);
    EXPECT_EQ(row->store, "LocalStore");
    EXPECT_EQ(row->size, in.bytes.size());
    // The MD5 is checked for JSON only; the text listing of a put is not expected to carry it.
    if (putJson) {
      EXPECT_EQ(row->md5, Md5Hex(in.bytes));
    }
    // emplace reports false when the URL is already a key, which would mean that two files were
    // given the same one.
    EXPECT_TRUE(byUrl.emplace(row->url, &in).second) << "URL given twice: " << row->url;
  }
  if (putJson) {
    EXPECT_TRUE(stored.receipts.empty());
  } else {
    // Four files sent to one store give a single receipt, not one for each file.
    ASSERT_EQ(stored.receipts.size(), 1u) << put.out;
    EXPECT_EQ(stored.receipts[0].first, "LocalStore");
    // rfind from position 0 returns 0 exactly when the text starts with the prefix.
    EXPECT_EQ(stored.receipts[0].second.rfind("ZUBReceipt;", 0), 0u) << stored.receipts[0].second;
  }

  const fs::path out = ws.Root() / "out";
  std::vector<std::string> urls;
  // The map is sorted by URL, so the get asks for the files in an order that need not be that of
  // the put.
  for (const auto& [url, in] : byUrl) urls.push_back(url);
  const VvsRun::Result get =
      ws.Vvs(Joined(Joined(Joined({"get"}, c.get), {"--to", out.string()}), urls));
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  const bool getJson = Has(c.get, "--json");
  const VvsListing fetched = VvsListing::Parse(VvsListing::Command::kGet, getJson, get.out);
  ASSERT_EQ(fetched.problem, "") << get.out;
  ASSERT_EQ(fetched.rows.size(), inputs.size()) << get.out;

  std::set<std::string> expectedNames;
  for (const VvsListing::Row& row : fetched.rows) {
    SCOPED_TRACE(row.url);
    const auto known = byUrl.find(row.url);
    ASSERT_NE(known, byUrl.end()) << "a URL that was not asked for: " << row.url;
    const InputFile& in = *known->second;
    const fs::path arrived = out / in.name;
    expectedNames.insert(in.name);
    // Has to come before the comparison below, as fs::equivalent throws when the files do not
    // exist.
    ASSERT_TRUE(fs::exists(arrived)) << arrived;
    // Compares the files themselves and not the spelling of their paths.
    EXPECT_TRUE(fs::equivalent(row.file, arrived)) << row.file << " vs " << arrived;
    EXPECT_EQ(row.size, in.bytes.size());
    EXPECT_EQ(row.md5, Md5Hex(in.bytes));
    if (getJson) {
      EXPECT_EQ(row.store, "LocalStore");
    }
    // Compared as a bool, so that a failure does not print the binary content.
    EXPECT_TRUE(kro_test::ReadFile(arrived) == in.bytes) << arrived << " differs from what was put";
  }
  // The folder must hold the expected names and nothing else, such as a leftover partial file.
  EXPECT_EQ(Entries(out), expectedNames);
}

// Each way pairs put options with get options, and the two sides need not agree on --json. The
// label becomes part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, RoundTrip,
    testing::Values(RoundTripCase{"plain", {}, {}},
                    RoundTripCase{"compressed", {"--json"}, {"--compress", "--json"}},
                    RoundTripCase{"four_threads", {}, {"--threads", "4"}},
                    RoundTripCase{"no_checksum", {}, {"--no-checksum", "--json"}},
                    RoundTripCase{"transaction", {"--transaction"}, {}},
                    RoundTripCase{"transaction_json",
                                  {"--transaction", "--json"},
                                  {"--threads", "4", "--compress", "--json"}}),
    [](const testing::TestParamInfo<RoundTripCase>& row) { return std::string(row.param.label); });

// File names are data: a name comes back from `vvs get` byte for byte, or `vvs put`
// refuses it before anything is sent, naming the file (control characters escaped). A
// name with a control character travels in its vault path; its URL names it with "_".
struct OddNameCase {
  const char* label;
  std::string name;
  const char* refusal;  // null: the name round-trips
  const char* shown;    // how the refusal names the file
  // Whether a get of its URL gives the name back: a hidden file's comes back under its
  // identifier, as a URL must not make a file vvs would not show.
  bool urlKeepsName = true;
};

void PrintTo(const OddNameCase& c, std::ostream* os) { *os << c.label; }

class OddName : public testing::TestWithParam<OddNameCase> {};

// One test for both outcomes: with a refusal text it checks the message and that nothing was
// stored, then returns. Otherwise it fetches the file twice, by URL and by vault path, into
// separate folders.
TEST_P(OddName, RoundTripsOrIsRefusedBeforeAnythingIsSent) {
  const OddNameCase& c = GetParam();
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(3000, 41);
  ws.Write(c.name, bytes);

  // The -- ends the options; without it -dash.txt would be read as one.
  const VvsRun::Result put = ws.Vvs({"put", "--", c.name});
  if (c.refusal != nullptr) {
    EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
    EXPECT_EQ(put.out, "");
    // For the first case the expected text is: vvs: back\slash.txt: its path holds a backslash.
    EXPECT_NE(put.err.find(std::string("vvs: ") + c.shown + ": " + c.refusal), std::string::npos)
        << put.err;
    // The first line break is also the last character, so exactly one line was written.
    EXPECT_EQ(put.err.find('\n'), put.err.size() - 1) << "one line: " << put.err;
    EXPECT_FALSE(fs::exists(ws.DataDir() / "stores")) << "something reached a store";
    return;
  }
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  ASSERT_EQ(stored.problem, "") << put.out;
  ASSERT_EQ(stored.rows.size(), 1u) << put.out;
  EXPECT_EQ(stored.rows[0].file, c.name);

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), stored.rows[0].url});
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  // The name is taken from the folder, because a get by URL may return the file under another one.
  // Its content is compared in either case.
  const std::set<std::string> arrived = Entries(out);
  ASSERT_EQ(arrived.size(), 1u);
  if (c.urlKeepsName) {
    EXPECT_EQ(*arrived.begin(), c.name);
  }
  EXPECT_TRUE(kro_test::ReadFile(out / *arrived.begin()) == bytes)
      << "the file differs from what was put";

  // Its vault path gives the name back in every case.
  EXPECT_EQ(stored.rows[0].path, c.name);
  const fs::path restored = ws.Root() / "restored";
  // The vault path can begin with a dash as well, so the -- is needed here too.
  const VvsRun::Result byPath = ws.Vvs({"get", "--to", restored.string(), "--", c.name});
  ASSERT_EQ(byPath.exitCode, 0) << byPath.failure << byPath.err;
  EXPECT_EQ(Entries(restored), std::set<std::string>{c.name});
  EXPECT_TRUE(kro_test::ReadFile(restored / c.name) == bytes) << "the file differs";
}

// The cases with a trailing false come back from their URL under another name. In the byte
// escapes, \x takes in every hex digit that follows, so a changed name must not put a digit or a
// letter from a to f right after one; caf\xE9-\xFF.txt is fine because a dash and a dot follow.
INSTANTIATE_TEST_SUITE_P(
    Names, OddName,
    testing::Values(OddNameCase{"backslash", "back\\slash.txt", "its path holds a backslash",
                                "back\\slash.txt"},
                    OddNameCase{"backslash_in_a_folder", "dir\\x/plain.txt",
                                "its path holds a backslash", "dir\\x/plain.txt"},
                    OddNameCase{"newline", "line\nbreak.txt", nullptr, nullptr, false},
                    OddNameCase{"tab", "tab\there.txt", nullptr, nullptr, false},
                    OddNameCase{"double_quote_first", "\"quoted\" name.txt", nullptr, nullptr},
                    OddNameCase{"hidden", ".hidden", nullptr, nullptr, false},
                    OddNameCase{"leading_dash", "-dash.txt", nullptr, nullptr},
                    OddNameCase{"spaces", " two  spaces .txt", nullptr, nullptr},
                    OddNameCase{"not_utf8", "caf\xE9-\xFF.txt", nullptr, nullptr},
                    OddNameCase{"utf8", "r\xC3\xA9sum\xC3\xA9.pdf", nullptr, nullptr},
                    OddNameCase{"quote_and_comma", "it's, (odd).txt", nullptr, nullptr}),
    [](const testing::TestParamInfo<OddNameCase>& row) { return std::string(row.param.label); });

class Cat : public testing::TestWithParam<std::size_t> {};

// Standard output must hold the raw stream and nothing more: an added line break or message would
// change its size. The sizes are compared first, which gives a short message when bytes are lost
// or added.
TEST_P(Cat, WritesExactlyTheStreamToStandardOutput) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(GetParam(), 7);
  ws.Write("stream.bin", bytes);
  const std::vector<std::string> urls = ws.Store({"stream.bin"});
  ASSERT_EQ(urls.size(), 1u);

  const VvsRun::Result cat = ws.Vvs({"cat", urls[0]});
  EXPECT_EQ(cat.exitCode, 0) << cat.failure << cat.err;
  EXPECT_EQ(cat.out.size(), bytes.size());
  EXPECT_TRUE(cat.out == bytes) << "standard output is not the stream";
}

// An empty stream, and one of 1572869 bytes (1.5 MiB plus 5).
INSTANTIATE_TEST_SUITE_P(Sizes, Cat, testing::Values(std::size_t{0}, kMiB + kMiB / 2 + 5),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           // Gives test names such as bytes_0 and bytes_1572869.
                           return "bytes_" + std::to_string(row.param);
                         });

TEST(LargeFiles, TravelThroughTheLargeFileStore) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(3 * kMiB + 1, 11);
  // The file has to lie under the large-file working root, or the put would refuse it.
  const fs::path source = ws.Write(ws.WorkingRoot() / "project" / "model.bin", bytes);

  const VvsRun::Result put = ws.Vvs({"put", "--large", "--receipts", source.string()});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  ASSERT_EQ(stored.problem, "") << put.out;
  ASSERT_EQ(stored.rows.size(), 1u) << put.out;
  EXPECT_EQ(stored.rows[0].store, "LocalLargeFileStore");
  EXPECT_EQ(stored.rows[0].size, bytes.size());
  EXPECT_EQ(stored.rows[0].file, source.string());
  // The URL has the same form as that of an ordinary file; the large-file store shows in the
  // listing, not in the URL.
  ExpectVaultUrl(stored.rows[0].url, "bin", "model.bin");
  ASSERT_EQ(stored.receipts.size(), 1u) << put.out;
  EXPECT_EQ(stored.receipts[0].first, "LocalLargeFileStore");
  // Editing the working file in place afterwards changes nothing that was stored.
  std::fstream(source, std::ios::binary | std::ios::in | std::ios::out) << "edited in place";

  // Also under the working root, as get --large refuses other folders.
  const fs::path back = ws.WorkingRoot() / "back";
  const VvsRun::Result get =
      ws.Vvs({"get", "--large", "--json", "--to", back.string(), stored.rows[0].url});
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  const VvsListing fetched = VvsListing::Parse(VvsListing::Command::kGet, true, get.out);
  ASSERT_EQ(fetched.problem, "") << get.out;
  ASSERT_EQ(fetched.rows.size(), 1u) << get.out;
  EXPECT_EQ(fetched.rows[0].store, "LocalLargeFileStore");
  EXPECT_EQ(fetched.rows[0].md5, Md5Hex(bytes));
  EXPECT_EQ(fetched.rows[0].size, bytes.size());
  // Compared with the bytes from before the edit. The edit opened the file without truncating it
  // and overwrote its first 15 bytes, so a store that shared its data with the working file would
  // fail here.
  EXPECT_TRUE(kro_test::ReadFile(back / "model.bin") == bytes) << "the large file differs";
  EXPECT_EQ(Entries(back), std::set<std::string>{"model.bin"});
}

TEST(LargeFiles, OutsideTheWorkingRootAreRefusedBeforeAnythingMoves) {
  VvsWorkspace ws;
  const fs::path inside = ws.Write(ws.WorkingRoot() / "inside.bin", RandomBytes(5000, 3));
  const fs::path outside = ws.Write("outside.bin", RandomBytes(5000, 4));

  // The acceptable file comes first, so a put that checked and stored file by file would already
  // have stored it when it reached the second.
  const VvsRun::Result put = ws.Vvs({"put", "--large", inside.string(), "outside.bin"});
  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  EXPECT_EQ(put.out, "") << "nothing may be stored when one file is refused";
  EXPECT_NE(put.err.find("vvs: outside.bin: not under the large-file working root " +
                         ws.WorkingRoot().string()),
            std::string::npos)
      << put.err;

  // The same file goes in when given alone, so it was the other one that stopped the first put.
  // Its URL then serves to try a get into a folder outside the root.
  const std::vector<std::string> urls = ws.Store({inside.string()}, {"--large"});
  ASSERT_EQ(urls.size(), 1u);
  const fs::path elsewhere = ws.Root() / "elsewhere";
  const VvsRun::Result get = ws.Vvs({"get", "--large", "--to", elsewhere.string(), urls[0]});
  EXPECT_EQ(get.exitCode, 1) << get.failure << get.err;
  EXPECT_EQ(get.out, "");
  EXPECT_NE(get.err.find("vvs: " + elsewhere.string() + ": "), std::string::npos) << get.err;
  // The refused get must leave no file in the folder, not even a partial one.
  EXPECT_EQ(Entries(elsewhere), std::set<std::string>{});
}

TEST(LargeFiles, NeedTheLargeFileRoots) {
  // The workspace is set up without the large-file roots, so --large has to fail with a message
  // that names them.
  VvsWorkspace ws(VvsWorkspace::LargeFileRoots::kMissing);
  ws.Write("model.bin", RandomBytes(5000, 5));
  const VvsRun::Result put = ws.Vvs({"put", "--large", "model.bin"});
  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  EXPECT_EQ(put.out, "");
  EXPECT_NE(put.err.find("large-file roots"), std::string::npos) << put.err;
}

}  // namespace

namespace {

mode_t ModeOf(const fs::path& path) {
  // Zeroed first, so a failed stat yields mode 0 after its reported failure and not a random
  // value.
  struct stat status {};
  EXPECT_EQ(0, ::stat(path.c_str(), &status)) << path;
  // Drops the file type bits and keeps the permission, set-id and sticky bits.
  return status.st_mode & 07777;
}

// Stored documents are private to the store's owner whatever the umask (folders 0700,
// streams, records and the audit log 0600); downloads follow the user's umask.
TEST(Permissions, StoresArePrivateAndDownloadsFollowTheUmask) {
  // 022 and 027 are common masks. Mask 0 takes nothing away, so it shows whether the store's modes
  // are set explicitly or merely come from the umask.
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    // The umask belongs to the whole process, so it has to be put back before the first fatal
    // assertion; a test that returned early would pass its mask on to the next one.
    const mode_t previous = ::umask(mask);  // the program inherits it
    VvsWorkspace ws;
    ws.Write("doc.txt", "a document");
    const std::vector<std::string> urls = ws.Store({"doc.txt"});
    const fs::path out = ws.Root() / "out";
    // The URL list is not asserted on here, since a fatal failure would skip the restore. An empty
    // list gives an empty argument instead, and the exit code check below reports the failed get.
    const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), urls.empty() ? "" : urls[0]});
    // A get with several threads is checked separately, so that its output file follows the umask
    // too.
    const VvsRun::Result threaded =
        ws.Vvs({"get", "--threads", "2", "--to", (ws.Root() / "out2").string(),
                urls.empty() ? "" : urls[0]});
    ::umask(previous);
    ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
    ASSERT_EQ(threaded.exitCode, 0) << threaded.failure << threaded.err;

    const fs::path store = ws.DataDir() / "stores" / "LocalStore";
    for (const fs::path& folder : {ws.DataDir() / "stores", store, store / ".meta"}) {
      EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
    // Counted because the loop would also pass over a folder without files.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(store)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
    }
    EXPECT_GE(files, 2u) << "a stream and its record";
    EXPECT_EQ(ModeOf(ws.AuditLog()), 0600u);
    // 0666 without the mask's bits: 022 gives 0644, 027 gives 0640 and 0 gives 0666.
    EXPECT_EQ(ModeOf(out / "doc.txt"), 0666u & ~mask);
    EXPECT_EQ(ModeOf(ws.Root() / "out2" / "doc.txt"), 0666u & ~mask);
  }
}

}  // namespace
