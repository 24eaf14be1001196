// Folders kept in the vault: `vvs put -r` stores a tree under vault paths that keep its
// structure and records it in the vault index, `vvs ls` lists what the index holds, and
// a put of files the index holds unchanged sends nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "TestData.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A tree of odd names: vault path (under "doc") -> bytes.
std::map<std::string, std::string> OddTree() {
  // Each hex escape ends at the first character that is not a hex digit, here an "s", a "/", a "."
  // or the next backslash, so a letter from a to f placed right after one would change the byte.
  // The long name is 251 + 4 = 255 bytes, the most a Linux file name may have.
  return {
      {"doc/plain.txt", "plain\n"},
      {"doc/two  spaces .txt", RandomBytes(5000, 3)},
      {"doc/it's \"quoted\" (1).txt", "quotes and parentheses\n"},
      {"doc/r\xC3\xA9sum\xC3\xA9/\xE6\x96\x87\xE6\x9B\xB8.pdf", RandomBytes(70000, 4)},
      {"doc/.hidden", "leading dot\n"},
      {"doc/.config/settings", "in a hidden folder\n"},
      {"doc/" + std::string(251, 'n') + ".txt", "a 255-byte name\n"},
      {"doc/empty", ""},
      {"doc/deep/er/and/deeper/leaf.bin", RandomBytes(1 << 20, 5)},
  };
}

void WriteTree(VvsWorkspace& ws, const std::map<std::string, std::string>& tree) {
  for (const auto& [path, bytes] : tree) ws.Write(path, bytes);
}

// The rows of `vvs ls` (text): path -> fields after it.
std::map<std::string, std::vector<std::string>> Listed(const std::string& out) {
  // Undoes the listing's own format: one row a line, fields parted by tabs, the path first and
  // possibly quoted. The path becomes the key, and the other fields keep their order, so index 0
  // is the first field after the path.
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // For "a\t5\tX" the loop pushes "a" (start 0, tab 1) and "5" (start 2, tab 3), then finds no
    // tab from 4 on. The push after the loop adds the "X" that remains, so a line without a tab
    // still gives one field.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    // Unquoting comes after the split, so that it sees the path field alone and the key equals the
    // plain vault path the tests compare with.
    const std::string path = VvsListing::Unquoted(fields.front());
    fields.erase(fields.begin());
    rows[path] = fields;
  }
  return rows;
}

// The keys of a std::map come out sorted, so two results compare with == whatever order the
// program printed its rows in.
template <typename Map>
std::vector<std::string> KeysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

TEST(PutFolder, KeepsTheStructureAndTheIndexListsIt) {
  VvsWorkspace ws;
  const auto tree = OddTree();
  WriteTree(ws, tree);
  // Kept out of tree, which holds files only: the put must give no row for this folder, while ls
  // must list it.
  fs::create_directories(ws.Input() / "doc" / "empty folder");

  const VvsRun::Result put = ws.Vvs({"put", "-r", "doc"});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  ASSERT_EQ(stored.problem, "") << put.out;
  std::map<std::string, VvsListing::Row> byPath;
  for (const VvsListing::Row& row : stored.rows) {
    EXPECT_FALSE(row.skipped) << row.path;
    EXPECT_EQ(row.file, row.path) << "put from the folder above, the file is named as its path";
    byPath[row.path] = row;
  }
  EXPECT_EQ(KeysOf(byPath), KeysOf(tree));

  const VvsRun::Result ls = ws.Vvs({"ls", "-l"});
  ASSERT_EQ(ls.exitCode, 0) << ls.failure << ls.err;
  auto listed = Listed(ls.out);
  // The empty folder shows, the others only in the paths of what they hold.
  ASSERT_EQ(listed.count("doc/empty folder/"), 1u) << ls.out;
  // The time is copied from the row itself, so its value is not checked here. The comparison still
  // demands five fields with a dash for size, MD5, store and URL.
  EXPECT_EQ(listed["doc/empty folder/"],
            (std::vector<std::string>{"-", "-", "-", listed["doc/empty folder/"][3], "-"}));
  // What remains must be exactly the files of the tree, so the folder's row goes before the keys
  // are compared.
  listed.erase("doc/empty folder/");
  ASSERT_EQ(KeysOf(listed), KeysOf(tree)) << ls.out;
  for (const auto& [path, fields] : listed) {
    SCOPED_TRACE(path);
    // Fatal, because the lines below index fields 0 to 4.
    ASSERT_EQ(fields.size(), 5u) << "size, MD5, store, stored at, URL";
    EXPECT_EQ(fields[0], std::to_string(tree.at(path).size()));
    EXPECT_EQ(fields[1], Md5Hex(tree.at(path)));
    EXPECT_EQ(fields[2], "LocalStore");
    EXPECT_EQ(fields[3].size(), 20u) << fields[3];  // 2026-12-25T11:44:34Z
    EXPECT_EQ(fields[4], byPath[path].url);
  }

  // A folder's subtree, not its neighbours of a longer name.
  ws.Write("doc/deep/er/and/deeper-neighbour", "x");
  // This path starts with the same characters as the folder asked for next,
  // "doc/deep/er/and/deeper", so a listing that matched bare string prefixes would include it.
  ASSERT_EQ(ws.Vvs({"put", "doc/deep/er/and/deeper-neighbour"}).exitCode, 0);
  const VvsRun::Result sub = ws.Vvs({"ls", "--json", "doc/deep/er/and/deeper/"});
  ASSERT_EQ(sub.exitCode, 0) << sub.err;
  // parse() accepts one JSON value and throws on more text after it, so a second row for the
  // neighbour would fail the test here.
  const nlohmann::json row = nlohmann::json::parse(sub.out);
  EXPECT_EQ(row["path"], "doc/deep/er/and/deeper/leaf.bin");
  EXPECT_EQ(row["md5"], Md5Hex(tree.at("doc/deep/er/and/deeper/leaf.bin")));
  EXPECT_EQ(row["url"], byPath["doc/deep/er/and/deeper/leaf.bin"].url);

  const VvsRun::Result missing = ws.Vvs({"ls", "doc/nothing"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(Contains(missing.err, "vvs: doc/nothing: not in the vault index ")) << missing.err;
  EXPECT_TRUE(Contains(missing.err, (ws.Settings() / "vault-index.sqlite").string()))
      << missing.err;
}

// Three puts follow the first one on the same workspace. Each is judged by which vault paths it
// reports as sent and which as skipped.
TEST(PutFolder, UnchangedFilesAreSkippedUnlessAlways) {
  VvsWorkspace ws;
  ws.Write("doc/a.txt", "first\n");
  ws.Write("doc/b.txt", "second\n");
  ws.Write("doc/sub/c.txt", "third\n");
  ASSERT_EQ(ws.Vvs({"put", "-r", "doc"}).exitCode, 0);

  struct Step {
    const char* label;
    std::vector<std::string> flags;
    const char* change;  // a file rewritten before the put, or null
    std::string content;
    std::vector<std::string> sent;  // vault paths stored anew
  };
  // The order matters, since each step starts from the files and the index the one before it left.
  // "SECOND\n" has 7 bytes like "second\n", so the size cannot give the change away.
  const Step steps[] = {
      {"nothing changed", {}, nullptr, "", {}},
      // Same size, new bytes: the time tells, and the MD5 confirms.
      {"one rewritten", {}, "doc/b.txt", "SECOND\n", {"doc/b.txt"}},
      {"always", {"--always"}, nullptr, "", {"doc/a.txt", "doc/b.txt", "doc/sub/c.txt"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    if (step.change != nullptr) ws.Write(step.change, step.content);
    std::vector<std::string> arguments{"put", "-r", "--receipts"};
    arguments.insert(arguments.end(), step.flags.begin(), step.flags.end());
    arguments.push_back("doc");
    const VvsRun::Result put = ws.Vvs(arguments);
    // Fatal, because the later steps build on what this put recorded.
    ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
    const VvsListing listing = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
    ASSERT_EQ(listing.problem, "") << put.out;
    std::vector<std::string> sent, skipped;
    for (const VvsListing::Row& row : listing.rows)
      (row.skipped ? skipped : sent).push_back(row.path);
    // The comparison minds the order, so the rows must come in the order in which the step names
    // its paths.
    EXPECT_EQ(sent, step.sent) << put.out;
    // Each of the three files must be accounted for in each step: 0 sent and 3 skipped, then 1 and
    // 2, then 3 and 0.
    EXPECT_EQ(sent.size() + skipped.size(), 3u) << put.out;
    EXPECT_EQ(listing.receipts.empty(), step.sent.empty()) << "a receipt only when sent";
  }
  const auto listed = Listed(ws.Vvs({"ls"}).out);
  // Index 1 is the MD5, the second field after the path. It must be that of the rewritten file, so
  // the put that sent it also updated its row.
  EXPECT_EQ(listed.at("doc/b.txt")[1], Md5Hex("SECOND\n"));
}

TEST(PutFolder, SymbolicLinksAreNotFollowedButNamed) {
  VvsWorkspace ws;
  ws.Write("doc/real.txt", "real\n");
  ws.Write("elsewhere/secret.txt", "not in the tree\n");
  // The target is resolved from the folder that holds the link, so it leads to the "elsewhere"
  // folder beside "doc". Following it would store secret.txt, which the final listing would show.
  ASSERT_EQ(::symlink("../elsewhere", (ws.Input() / "doc" / "linked").c_str()), 0);
  ASSERT_EQ(::symlink("real.txt", (ws.Input() / "doc" / "alias.txt").c_str()), 0);

  const VvsRun::Result put = ws.Vvs({"put", "-r", "doc"});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  EXPECT_TRUE(Contains(put.err, "vvs: doc/linked: a symbolic link, not followed; skipped"))
      << put.err;
  EXPECT_TRUE(Contains(put.err, "vvs: doc/alias.txt: a symbolic link")) << put.err;
  // The whole index must hold just the regular file: neither link may appear under its own name or
  // through its target. The put still exits 0, so a skipped link does not count as a failure.
  EXPECT_EQ(KeysOf(Listed(ws.Vvs({"ls"}).out)), std::vector<std::string>{"doc/real.txt"});
}

// Two puts of one tree at once: both succeed, the index stays readable and holds each
// vault path once, and every URL it holds gives back the file's bytes.
TEST(PutFolder, TwoConcurrentPutsOfTheSameTree) {
  VvsWorkspace ws;
  std::map<std::string, std::string> tree;
  // Sizes run from 1000 to 1000 + 39 * 97 = 4783 bytes and are all different, so a URL recorded
  // for the wrong file gives bytes that cannot match.
  for (int i = 0; i < 40; ++i)
    tree["doc/f" + std::to_string(i) + ".bin"] = RandomBytes(1000 + i * 97, 100 + i);
  WriteTree(ws, tree);

  VvsRun other(ws.Root() / "capture-other");
  // Start returns while the program is still running, so the put below can overlap with this one.
  VvsRun::Running first = other.Start(VVS_PROGRAM, {"put", "-r", "doc"}, ws.Environment(),
                                      ws.Input(), VvsRun::Output::kFile);
  const VvsRun::Result second = ws.Vvs({"put", "-r", "doc"});
  // Both runs have ended before the first check, so the index is read only after the last write to
  // it.
  const VvsRun::Result firstDone = other.Finish(first);
  EXPECT_EQ(firstDone.exitCode, 0) << firstDone.failure << firstDone.err;
  EXPECT_EQ(second.exitCode, 0) << second.failure << second.err;

  const VvsRun::Result ls = ws.Vvs({"ls", "-l"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  const auto listed = Listed(ls.out);
  ASSERT_EQ(KeysOf(listed), KeysOf(tree)) << ls.out;
  for (const auto& [path, fields] : listed) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fields[1], Md5Hex(tree.at(path)));
    const VvsRun::Result cat = ws.Vvs({"cat", fields[4]});
    EXPECT_EQ(cat.exitCode, 0) << cat.err;
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
    EXPECT_TRUE(cat.out == tree.at(path)) << "the URL the index holds gives other bytes";
  }
}

}  // namespace

namespace {

// One way to fetch the tree back. The label also becomes part of the test's name.
struct RestoreCase {
  const char* label;
  std::vector<std::string> options;  // of vvs get
  const char* to = nullptr;          // the --to folder as typed, when not the absolute path
};

// GoogleTest finds this by argument type and prints the label for a parameter instead of its raw
// bytes.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.label; }

class Restore : public testing::TestWithParam<RestoreCase> {};

// Describes the entry itself, so a symbolic link restored in place of a file or folder would show
// as a different mode. On failure the check is recorded and a zeroed struct is returned, so the
// caller goes on.
struct stat Lstat(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

std::int64_t ModifiedNs(const struct stat& info) {
  // The cast comes before the multiplication so that it is done in 64 bits whatever the width of
  // time_t.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Sets the modification time alone; UTIME_OMIT leaves the access time as it is. ns must not be
// negative, because the remainder would then be a negative nanosecond field. The ASSERT returns
// from this helper only, not from the calling test.
void SetTime(const fs::path& path, std::int64_t ns) {
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A folder comes back as it was put: every file byte for byte with its mode and time,
// every folder (the empty one too) with its mode and time, whichever way it travels.
TEST_P(Restore, BringsBackTheTreeWithModesAndTimes) {
  VvsWorkspace ws;
  const auto tree = OddTree();
  WriteTree(ws, tree);
  const fs::path in = ws.Input();
  fs::create_directories(in / "doc" / "empty folder");
  std::int64_t time = 1'000'000'000'123'456'789;
  for (const auto& [path, bytes] : tree) {
    // The parity of the path's length spreads two modes over the tree: "doc/plain.txt" has 13
    // bytes and gets 0640, "doc/.config/settings" has 20 and gets 0755.
    ASSERT_EQ(::chmod((in / path).c_str(), path.size() % 2 ? 0640 : 0755), 0);
    // Each file's time is one day and 123 ns after the previous one's. Both the seconds and the
    // nanoseconds differ between files, so a time cut to whole seconds or given to the wrong file
    // is noticed.
    SetTime(in / path, time += 86'400'000'000'123);
  }
  // This must follow the creation of the files and folders, because adding an entry to a folder
  // resets that folder's modification time.
  const std::vector<std::string> folders = {"doc/empty folder", "doc/deep/er", "doc"};
  for (const std::string& folder : folders) {
    ASSERT_EQ(::chmod((in / folder).c_str(), 0750), 0);
    SetTime(in / folder, time += 1'000'000'007);
  }
  ASSERT_EQ(ws.Vvs({"put", "-r", "doc"}).exitCode, 0);

  const fs::path out = ws.Root() / "out";
  std::vector<std::string> arguments{"get"};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  // A relative folder must lead to the same place as out, since the checks below look only there.
  const std::string to = GetParam().to ? GetParam().to : out.string();
  arguments.insert(arguments.end(), {"--to", to, "doc"});
  const VvsRun::Result get = ws.Vvs(arguments);
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(get.err, "") << "every name is used as it is";
  const VvsListing fetched = VvsListing::Parse(VvsListing::Command::kGet, false, get.out);
  ASSERT_EQ(fetched.problem, "") << get.out;
  // Rows count files only. The empty folder has none and is checked on disk below.
  EXPECT_EQ(fetched.rows.size(), tree.size()) << get.out;

  for (const auto& [path, bytes] : tree) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(kro_test::ReadFile(out / path) == bytes) << "the bytes differ";
    const struct stat put = Lstat(in / path);
    const struct stat back = Lstat(out / path);
    // st_mode holds the kind of entry as well as the permission bits, so both are compared.
    EXPECT_EQ(back.st_mode, put.st_mode);
    EXPECT_EQ(ModifiedNs(back), ModifiedNs(put));
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const struct stat put = Lstat(in / folder);
    const struct stat back = Lstat(out / folder);
    EXPECT_EQ(back.st_mode, put.st_mode);
    // Creating an entry changes the time of the folder around it, so this holds only if get sets a
    // folder's time after filling it.
    EXPECT_EQ(ModifiedNs(back), ModifiedNs(put));
  }
  std::set<std::string> left;
  // The iterator also returns names that start with a dot, so a hidden temporary folder would show
  // up here.
  for (const auto& entry : fs::directory_iterator(out)) left.insert(entry.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"doc"}) << "no download folder is left";
}

// The label is used as the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, Restore,
    testing::Values(RestoreCase{"plain", {}}, RestoreCase{"four_threads", {"--threads", "4"}},
                    RestoreCase{"compressed", {"--compress"}},
                    RestoreCase{"no_checksum", {"--no-checksum"}},
                    RestoreCase{"relative_folder_with_a_slash", {}, "../out/"}),
    [](const testing::TestParamInfo<RestoreCase>& row) { return std::string(row.param.label); });

// A file "x" put, then a folder "x" in its place: both come back, the file under another
// name, said on standard error.
TEST(RestoreNames, ANameThatCannotBeUsedIsWrittenUnderAnotherAndSaid) {
  VvsWorkspace ws;
  ws.Write("x", "the file x\n");
  ASSERT_EQ(ws.Vvs({"put", "x"}).exitCode, 0);
  // The file has to go first, because a path cannot be a file and a folder at once. The index
  // still holds "x" from the first put, so the get finds both "x" and "x/y" under the one
  // argument.
  fs::remove(ws.Input() / "x");
  ws.Write("x/y", "the file x/y\n");
  ASSERT_EQ(ws.Vvs({"put", "-r", "x"}).exitCode, 0);

  const fs::path out = ws.Root() / "out";
  const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), "x"});
  ASSERT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(kro_test::ReadFile(out / "x" / "y"), "the file x/y\n");
  const VvsListing fetched = VvsListing::Parse(VvsListing::Command::kGet, false, get.out);
  ASSERT_EQ(fetched.rows.size(), 2u) << get.out;
  std::string renamed;
  for (const VvsListing::Row& row : fetched.rows)
    if (row.file != (out / "x" / "y").string()) renamed = fs::path(row.file).filename();
  // rfind with position 0 tests for a prefix. If no row had another name, renamed would be empty
  // and this would fail.
  ASSERT_EQ(renamed.rfind("x~", 0), 0u) << get.out;
  EXPECT_EQ(kro_test::ReadFile(out / renamed), "the file x\n");
  EXPECT_TRUE(Contains(get.err,
                       "vvs: x: written as " + renamed + ": a folder of that name is restored too"))
      << get.err;
}

// An index a newer vvs wrote is left alone: the put stops before anything is sent and
// names the file.
TEST(PutFolder, AnIndexOfANewerLayoutStopsThePutBeforeAnythingIsSent) {
  VvsWorkspace ws;
  const fs::path file = ws.Settings() / "vault-index.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Writing the version makes SQLite create the database file, which then holds a layout number
  // but no tables.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 999", nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the program runs, so that no connection of this process is open on the index.
  sqlite3_close(db);
  ws.Write("doc/a.txt", "a\n");

  const VvsRun::Result put = ws.Vvs({"put", "-r", "doc"});
  EXPECT_EQ(put.exitCode, 1) << put.failure << put.err;
  EXPECT_EQ(put.out, "");
  EXPECT_TRUE(Contains(put.err, "vvs: vault index: " + file.string() +
                                    ": the index has layout version 999, newer than this vvs"))
      << put.err;
  EXPECT_TRUE(Contains(put.err, "nothing was sent")) << put.err;
  EXPECT_FALSE(fs::exists(ws.DataDir() / "stores")) << "something reached a store";
}

TEST(RestoreNames, AVaultPathTheIndexDoesNotHoldStopsTheGet) {
  VvsWorkspace ws;
  const fs::path out = ws.Root() / "out";
  // Nothing has been put yet, so this covers a get before the index has any content.
  const VvsRun::Result none = ws.Vvs({"get", "--to", out.string(), "doc"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(Contains(none.err, "vvs: doc: not in the vault index ")) << none.err;

  ws.Write("doc/a.txt", "a\n");
  ASSERT_EQ(ws.Vvs({"put", "-r", "doc"}).exitCode, 0);
  // "do" and "doc/a" are beginnings of stored paths as text but not whole path components;
  // "../doc" and "/doc" must not be reduced to "doc".
  for (const char* wrong : {"do", "doc/a", "../doc", "/doc"}) {
    SCOPED_TRACE(wrong);
    // The valid "doc" comes first, so the get must look up each path before it downloads the first
    // file.
    const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), "doc", wrong});
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_TRUE(Contains(get.err, "nothing was downloaded")) << get.err;
    EXPECT_FALSE(fs::exists(out / "doc")) << "something was downloaded";
  }
}

}  // namespace
