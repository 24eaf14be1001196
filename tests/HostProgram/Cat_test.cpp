// `vvs cat URL`: the stream goes from its store straight to standard output, checked on
// the way, with no copy anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "ReadOnlyFolder.h"
#include "StoredStream.h"
#include "TestData.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

// The tests add a few bytes to multiples of this, so that their streams do not end on a mebibyte
// boundary: 5 * kMiB + 123 is 5,243,003 bytes.
constexpr std::size_t kMiB = 1 << 20;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The environment with the variable name set to value.
std::vector<std::string> With(std::vector<std::string> environment, const std::string& name,
                              const std::string& value) {
  // Replaces but does not add: a name missing from the environment stays missing. The "=" in the
  // comparison keeps a longer name with the same beginning from matching.
  for (std::string& variable : environment) {
    if (variable.rfind(name + "=", 0) == 0) variable = name + "=" + value;
  }
  return environment;
}

// The module's temporary folder made unusable: cat must not need it.
struct UnusableTemporaryCase {
  const char* label;
  enum { kMissing, kReadOnly, kAFile } kind;
};

// GoogleTest finds this by the argument's type and shows the label instead of the struct's raw
// bytes.
void PrintTo(const UnusableTemporaryCase& c, std::ostream* os) { *os << c.label; }

class CatWithoutTemporaryFolder : public testing::TestWithParam<UnusableTemporaryCase> {};

TEST_P(CatWithoutTemporaryFolder, WritesAMultiMebibyteStreamWhole) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(5 * kMiB + 123, 11);
  ws.Write("big.bin", bytes);
  const std::vector<std::string> urls = ws.Store({"big.bin"});
  ASSERT_EQ(1u, urls.size());

  const fs::path temporary = ws.Root() / "module-temporary";
  // Declared outside the switch so that it lives through the run and the checks after it.
  std::unique_ptr<ReadOnlyFolder> readOnly;
  switch (GetParam().kind) {
    // Nothing is created here, so KROTemp names a path that does not exist.
    case UnusableTemporaryCase::kMissing: break;
    case UnusableTemporaryCase::kReadOnly:
      readOnly = std::make_unique<ReadOnlyFolder>(temporary);
      // Skipping leaves the test at once; going on with a folder that is still writable would
      // prove nothing.
      if (!readOnly->Ready()) GTEST_SKIP() << readOnly->Why();
      break;
    case UnusableTemporaryCase::kAFile: ws.Write(temporary, "not a folder"); break;
  }
  VvsRun run(ws.Root() / "cat-run");
  const VvsRun::Result cat =
      run.Run(VVS_PROGRAM, {"cat", urls[0]}, With(ws.Environment(), "KROTemp", temporary.string()),
              ws.Input());
  ASSERT_EQ(0, cat.exitCode) << cat.failure << cat.err;
  EXPECT_EQ(bytes.size(), cat.out.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(cat.out == bytes) << "standard output is not the stream";
  EXPECT_EQ("", cat.err);
  // An entry left here would show that cat had turned to the system's temporary folder instead.
  EXPECT_EQ(std::set<std::string>{}, Entries(ws.SystemTemporary()));
  // The run must also leave the unusable folder as it was: still missing, still empty, or still
  // the same file.
  switch (GetParam().kind) {
    case UnusableTemporaryCase::kMissing: EXPECT_FALSE(fs::exists(temporary)); break;
    case UnusableTemporaryCase::kReadOnly:
      EXPECT_EQ(std::set<std::string>{}, Entries(temporary));
      break;
    case UnusableTemporaryCase::kAFile:
      EXPECT_EQ("not a folder", kro_test::ReadFile(temporary));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CatWithoutTemporaryFolder,
    testing::Values(UnusableTemporaryCase{"missing", UnusableTemporaryCase::kMissing},
                    UnusableTemporaryCase{"read_only", UnusableTemporaryCase::kReadOnly},
                    UnusableTemporaryCase{"a_file", UnusableTemporaryCase::kAFile}),
    [](const testing::TestParamInfo<UnusableTemporaryCase>& p) {
      return std::string(p.param.label);
    });

// A stream whose stored bytes were damaged after it was put.
struct DamagedCase {
  const char* label;
  bool truncated;  // else one byte flipped
  std::vector<std::string> flags;
  int exitCode;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.label; }

class CatOfADamagedStream : public testing::TestWithParam<DamagedCase> {};

TEST_P(CatOfADamagedStream, IsNamedWithStatusOneUnlessNothingChecksWhatChanged) {
  const DamagedCase& c = GetParam();
  VvsWorkspace ws;
  std::string bytes = RandomBytes(3 * kMiB + 5, 12);
  ws.Write("damaged.bin", bytes);
  const std::vector<std::string> urls = ws.Store({"damaged.bin"});
  ASSERT_EQ(1u, urls.size());
  // The file is looked up by the stream's original bytes, so this has to come before bytes is
  // changed below.
  const fs::path stored = StoredFileWith(ws.DataDir() / "stores", bytes);
  ASSERT_FALSE(stored.empty()) << "the stored stream was not found";
  if (c.truncated) {
    // bytes is changed together with the file, so that later comparisons are made with what the
    // store now holds.
    bytes.resize(2 * kMiB);
    fs::resize_file(stored, bytes.size());
  } else {
    // Offset 2,097,169 lies in the last third of the stream. Flipping one bit leaves the length as
    // it was, so a check of the length alone cannot notice it.
    const std::size_t at = 2 * kMiB + 17;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    // Opening for both reading and writing keeps the content; std::ios::out alone would empty the
    // file first.
    std::fstream file(stored, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(bytes[at]);
    // Flushed before vvs starts, since the other process cannot see a byte still in this stream's
    // buffer.
    ASSERT_TRUE(file.flush()) << stored;
  }

  const VvsRun::Result cat = ws.Vvs(Joined(Joined({"cat"}, c.flags), {urls[0]}));
  EXPECT_EQ(c.exitCode, cat.exitCode) << cat.failure << cat.err;
  if (c.exitCode == 0) {
    EXPECT_TRUE(cat.out == bytes) << "the bytes as stored";
    return;
  }
  EXPECT_TRUE(Contains(cat.err, "vvs: " + urls[0] + ": ")) << cat.err;
  EXPECT_TRUE(Contains(cat.err, "damaged")) << cat.err;
  // What was written is the stream's beginning, and the message says how much of it.
  EXPECT_TRUE(bytes.compare(0, cat.out.size(), cat.out) == 0);
  // The count in the message must equal what arrived here; with no output there is no count to
  // look for.
  if (!cat.out.empty()) {
    EXPECT_TRUE(Contains(
        cat.err, "its first " + std::to_string(cat.out.size()) + " bytes were already written"))
        << cat.err;
  }
}

// Without the checksum a flipped byte passes with status 0, but a truncated stream still fails,
// because its length gives it away.
INSTANTIATE_TEST_SUITE_P(
    Damage, CatOfADamagedStream,
    testing::Values(DamagedCase{"flipped", false, {}, 1},
                    DamagedCase{"flipped_no_checksum", false, {"--no-checksum"}, 0},
                    DamagedCase{"truncated", true, {}, 1},
                    DamagedCase{"truncated_no_checksum", true, {"--no-checksum"}, 1}),
    [](const testing::TestParamInfo<DamagedCase>& p) { return std::string(p.param.label); });

}  // namespace
