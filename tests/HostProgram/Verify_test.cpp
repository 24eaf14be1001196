// Checking the vault: `vvs verify` reads every stream back from its store, writing
// nothing, and reports each one that is damaged or missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "StoredStream.h"
#include "TestData.h"
#include "VerifyStatuses.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

// Stores documents, changes or removes their stored streams directly on disk, and checks what the
// verify command reports. A stream is located by its exact content through StoredFileWith, so it
// has to be looked up before it is altered, and each test content has to be distinct. The expected
// status is 0 when everything read back is whole and 1 when something is damaged, missing or not
// in the index. Ordinary documents share the fixture's setup, while the large file has a test of
// its own.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Verify : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so damage done in one cannot reach another. A
  // failed ASSERT here also keeps the test body from running on a vault that was never filled.
  void SetUp() override {
    ws.Write("doc/whole.txt", whole);
    ws.Write("doc/flipped.bin", flipped);
    ws.Write("doc/sub/vanished.txt", vanished);
    const VvsRun::Result put = ws.Vvs({"put", "-r", "doc"});
    ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  }

  VvsWorkspace ws;
  const std::string whole = "stays whole\n";
  const std::string flipped = RandomBytes(300000, 7);
  const std::string vanished = "about to vanish\n";
};

TEST_F(Verify, ACleanVaultPassesAndNothingIsWritten) {
  const VvsRun::Result verify = ws.Vvs({"verify"});
  ASSERT_EQ(verify.exitCode, 0) << verify.failure << verify.err;
  // The rows are expected in path order, not in the order the files were written.
  EXPECT_EQ(verify.out, "doc/flipped.bin\tok\ndoc/sub/vanished.txt\tok\ndoc/whole.txt\tok\n");
  std::size_t entries = 0;
  // The iterator yields folders as well as files, but not the folder it starts from: 2 folders + 3
  // files = 5.
  for (const auto& entry : fs::recursive_directory_iterator(ws.Input())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 5u) << "doc, doc/sub and the three files: nothing was written beside them";
}

TEST_F(Verify, FindsADamagedAndAMissingStream) {
  const fs::path damaged = StoredFileWith(ws.DataDir() / "stores", flipped);
  ASSERT_FALSE(damaged.empty());
  {
    // Opening for both reading and writing keeps the existing content; std::ios::out alone would
    // truncate the file. The enclosing block closes the stream, so the changed byte is on disk
    // before verify runs.
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(123456);
    // Flipping the lowest bit always gives a different byte, for example 0x41 becomes 0x40. The
    // file size stays the same, so comparing sizes cannot reveal the damage.
    file.put(static_cast<char>(flipped[123456] ^ 0x01));
  }
  const fs::path missing = StoredFileWith(ws.DataDir() / "stores", vanished);
  ASSERT_FALSE(missing.empty());
  fs::remove(missing);

  const VvsRun::Result verify = ws.Vvs({"verify", "--json"});
  EXPECT_EQ(verify.exitCode, 1) << verify.failure << verify.err;
  // The whole document must still be reported beside the two broken ones, so verify may not stop
  // at the first problem it meets.
  EXPECT_EQ(VerifyStatuses(verify.out),
            (std::map<std::string, std::string>{{"doc/flipped.bin", "damaged"},
                                                {"doc/sub/vanished.txt", "missing"},
                                                {"doc/whole.txt", "ok"}}))
      << verify.out;
  EXPECT_TRUE(Contains(verify.err, "vvs: doc/flipped.bin: damaged: ")) << verify.err;
  EXPECT_TRUE(Contains(verify.err, "vvs: doc/sub/vanished.txt: missing: ")) << verify.err;

  // A vault path picks what is read back.
  const VvsRun::Result one = ws.Vvs({"verify", "doc/whole.txt"});
  // Status 0 is possible here only because the two broken documents, still in the vault, are left
  // out of this run.
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "doc/whole.txt\tok\n");
  const VvsRun::Result unknown = ws.Vvs({"verify", "doc/nothing"});
  // A well-formed path that is not recorded counts as a failed check, status 1, and not as a usage
  // error, status 2.
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(Contains(unknown.err, "vvs: doc/nothing: not in the vault index")) << unknown.err;
}

// Large files are read back too, through the large-file checkout into a private folder
// under the working root that is gone afterwards; a stored large file whose bytes
// changed (its size kept) is damaged.
TEST(VerifyLargeFiles, AreReadBackAndADamagedOneIsFound) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(2 * 1024 * 1024 + 5, 11);
  ws.Write(ws.WorkingRoot() / "big.bin", bytes);
  const VvsRun::Result put = ws.Vvs({"put", "--large", "big.bin"}, ws.WorkingRoot());
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;

  const VvsRun::Result clean = ws.Vvs({"verify"});
  EXPECT_EQ(clean.exitCode, 0) << clean.failure << clean.err;
  EXPECT_EQ(clean.out, "big.bin\tok\n");
  std::vector<fs::path> left;
  for (const auto& entry : fs::recursive_directory_iterator(ws.WorkingRoot()))
    left.push_back(entry.path());
  // Comparing the paths rather than a count makes a failure name what was left behind, and an
  // empty leftover folder would show up too.
  EXPECT_EQ(left, std::vector<fs::path>{ws.WorkingRoot() / "big.bin"})
      << "the read-back copy is removed";

  // The search covers only the stores, so the copy altered below is the stored one and big.bin in
  // the working root keeps its bytes. The damage reported must therefore come from reading the
  // store.
  const fs::path stored = StoredFileWith(ws.DataDir() / "stores", bytes);
  ASSERT_FALSE(stored.empty());
  {
    std::fstream file(stored, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1000);
    file.put(static_cast<char>(bytes[1000] ^ 0x01));
  }
  const VvsRun::Result damaged = ws.Vvs({"verify", "--json"});
  EXPECT_EQ(damaged.exitCode, 1) << damaged.failure << damaged.err;
  EXPECT_EQ(VerifyStatuses(damaged.out),
            (std::map<std::string, std::string>{{"big.bin", "damaged"}}))
      << damaged.out;
  EXPECT_TRUE(Contains(damaged.err, "vvs: big.bin: damaged: ")) << damaged.err;
}

}  // namespace
