// Removing from the vault: `vvs rm` takes documents out of the stores and the vault
// index, a folder only with -r, and says which streams were already gone.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "TestData.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The files the local stores hold (streams, records), relative to the stores' folder;
// the records lock is no stream's.
std::set<std::string> StoreFiles(const VvsWorkspace& ws) {
  std::set<std::string> files;
  const fs::path stores = ws.DataDir() / "stores";
  if (!fs::exists(stores)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(stores)) {
    if (entry.is_regular_file() && entry.path().filename() != ".lock")
      files.insert(fs::relative(entry.path(), stores).string());
  }
  return files;
}

void PutTree(VvsWorkspace& ws) {
  ws.Write("doc/a.txt", "first\n");
  ws.Write("doc/sub/b.bin", RandomBytes(70000, 1));
  ws.Write("doc/sub/deeper/c", "");
  fs::create_directories(ws.Input() / "doc" / "empty");
  const VvsRun::Result put = ws.Vvs({"put", "-r", "doc"});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
}

TEST(Remove, AFolderWithRLeavesNothingBehind) {
  VvsWorkspace ws;
  ws.Write("kept.txt", "stays\n");
  ASSERT_EQ(ws.Vvs({"put", "kept.txt"}).exitCode, 0);
  const std::set<std::string> before = StoreFiles(ws);
  PutTree(ws);
  ASSERT_GT(StoreFiles(ws).size(), before.size());

  const VvsRun::Result rm = ws.Vvs({"rm", "-r", "doc"});
  ASSERT_EQ(rm.exitCode, 0) << rm.failure << rm.err;
  std::set<std::string> removed;
  for (std::size_t at = 0, end; (end = rm.out.find('\n', at)) != std::string::npos; at = end + 1)
    removed.insert(rm.out.substr(at, rm.out.find('\t', at) - at));
  EXPECT_EQ(removed, (std::set<std::string>{"doc/a.txt", "doc/sub/b.bin", "doc/sub/deeper/c"}))
      << rm.out;
  EXPECT_EQ(StoreFiles(ws), before) << "no stream, no record of the removed documents";
  const VvsRun::Result ls = ws.Vvs({"ls"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_EQ(ls.out.substr(0, ls.out.find('\t')), "kept.txt") << "the empty folder went too";
  EXPECT_EQ(ls.out.find('\n'), ls.out.size() - 1) << ls.out;
}

// A large file keeps an ordinary vault URL: its stream is looked for in every store and
// removed from the large-file store that holds it, not reported missing from another.
TEST(Remove, ALargeFileGoesFromItsLargeFileStore) {
  VvsWorkspace ws;
  ws.Write("small.txt", "small\n");
  ASSERT_EQ(ws.Vvs({"put", "small.txt"}).exitCode, 0);
  const std::set<std::string> before = StoreFiles(ws);
  ws.Write(ws.WorkingRoot() / "big.bin", RandomBytes(300000, 9));
  const VvsRun::Result put = ws.Vvs({"put", "--large", "big.bin"}, ws.WorkingRoot());
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  ASSERT_GT(StoreFiles(ws).size(), before.size());

  const VvsRun::Result rm = ws.Vvs({"rm", "big.bin"});
  EXPECT_EQ(rm.exitCode, 0) << rm.failure << rm.err;
  EXPECT_FALSE(Contains(rm.err, "missing")) << rm.err;
  EXPECT_EQ(StoreFiles(ws), before) << "the large file's stream and record are gone";
  EXPECT_TRUE(fs::exists(ws.WorkingRoot() / "big.bin")) << "the working file is the user's";
}

TEST(Remove, AFolderWithoutRIsAUsageErrorAndNothingGoes) {
  VvsWorkspace ws;
  PutTree(ws);
  const std::set<std::string> stored = StoreFiles(ws);
  const VvsRun::Result rm = ws.Vvs({"rm", "doc/a.txt", "doc/sub"});
  EXPECT_EQ(rm.exitCode, 2);
  EXPECT_TRUE(Contains(rm.err, "'doc/sub' is a folder")) << rm.err;
  EXPECT_TRUE(Contains(rm.err, "rm -r")) << rm.err;
  EXPECT_EQ(StoreFiles(ws), stored);
  EXPECT_EQ(ws.Vvs({"ls", "doc/a.txt"}).exitCode, 0);

  const VvsRun::Result unknown = ws.Vvs({"rm", "doc/nothing"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(Contains(unknown.err, "vvs: doc/nothing: not in the vault index")) << unknown.err;
}

TEST(Remove, AStreamAlreadyMissingIsSaidAndItsDocumentGoes) {
  VvsWorkspace ws;
  ws.Write("gone.txt", "about to vanish\n");
  ASSERT_EQ(ws.Vvs({"put", "gone.txt"}).exitCode, 0);
  for (const std::string& file : StoreFiles(ws)) fs::remove(ws.DataDir() / "stores" / file);

  const VvsRun::Result rm = ws.Vvs({"rm", "--json", "gone.txt"});
  ASSERT_EQ(rm.exitCode, 0) << rm.failure << rm.err;
  const nlohmann::json row = nlohmann::json::parse(rm.out);
  EXPECT_EQ(row["path"], "gone.txt");
  EXPECT_EQ(row["stream"], "missing");
  EXPECT_TRUE(Contains(rm.err, "gone.txt: its stream was already missing")) << rm.err;
  EXPECT_EQ(ws.Vvs({"ls", "gone.txt"}).exitCode, 1);
}

// A store whose folder turns read-only after the put: its stream cannot be removed, so
// the document stays in the index and the failure is said.
TEST(Remove, AStreamThatCannotBeRemovedKeepsItsDocument) {
  VvsWorkspace ws;
  const fs::path folder = ws.Root() / "disk" / "main";
  fs::create_directories(folder);
  // The superuser ignores mode bits: as root the store is a tmpfs remounted read-only.
  const bool root = ::geteuid() == 0;
  if (root && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs";
  struct Unmount {
    bool mounted;
    fs::path folder;
    ~Unmount() {
      if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
  } unmount{root, folder};
  const fs::path stores = ws.Settings() / "Stores.json";
  ws.Write(stores, R"({"stores": [{"name": "Main", "actionUrl": "file://)" + folder.string() +
                       R"(", "secret": "a secret of the store"}]})");
  fs::permissions(stores, fs::perms::owner_read | fs::perms::owner_write);
  ws.Write("kept.txt", "cannot go\n");
  ASSERT_EQ(ws.Vvs({"put", "kept.txt"}).exitCode, 0);
  if (root) {
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    fs::permissions(folder, fs::perms(0500));
  }

  const VvsRun::Result rm = ws.Vvs({"rm", "kept.txt"});
  if (!root) fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(rm.exitCode, 1) << rm.failure << rm.err;
  EXPECT_EQ(rm.out, "");
  EXPECT_TRUE(Contains(rm.err, "vvs: kept.txt: ")) << rm.err;
  EXPECT_TRUE(Contains(rm.err, "stays in the vault index")) << rm.err;
  EXPECT_EQ(ws.Vvs({"ls", "kept.txt"}).exitCode, 0);
}

}  // namespace
