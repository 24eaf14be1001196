// The atomic file writer: a failure at any step before the rename leaves the target as it
// was and no temporary behind; a failed folder sync comes after the name is given; without
// replace an existing name is never taken over; the temporary's name and mode.
#include "KROAtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KROFileSteps.h"
#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;

enum class Step { kCreate, kWrite, kSync, kClose, kPlace, kSyncDirectory };

// The system's steps, with one of them failing as a full disk would.
class FailingSteps : public KROFileSteps {
 public:
  explicit FailingSteps(Step failing) : _failing(failing) {}
  HRESULT CreateTemporary(const std::string& directory, const KROFileSystem::Temporary& form,
                          KROFileDescriptor& file, std::string& path) override {
    if (_failing == Step::kCreate) return kFault;
    return KROFileSteps::CreateTemporary(directory, form, file, path);
  }
  HRESULT Write(KROFileDescriptor& file, const void* data, std::size_t size) override {
    if (_failing != Step::kWrite) return KROFileSteps::Write(file, data, size);
    KROFileSteps::Write(file, data, 1);  // part of it went in
    return kFault;
  }
  HRESULT Sync(KROFileDescriptor& file) override {
    return _failing == Step::kSync ? kFault : KROFileSteps::Sync(file);
  }
  HRESULT Close(KROFileDescriptor& file) override {
    return _failing == Step::kClose ? kFault : KROFileSteps::Close(file);
  }
  HRESULT Place(const std::string& temporary, const std::string& target, bool replace) override {
    return _failing == Step::kPlace ? kFault : KROFileSteps::Place(temporary, target, replace);
  }
  HRESULT SyncDirectory(const std::string& directory) override {
    return _failing == Step::kSyncDirectory ? kFault : KROFileSteps::SyncDirectory(directory);
  }

  static constexpr HRESULT kFault = STG_E_MEDIUMFULL;

 private:
  Step _failing;
};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

HRESULT WriteWhole(KROAtomicFile& file, const std::string& target, const std::string& text,
                   const KROAtomicFile::Options& options = {}) {
  HRESULT hr = file.Begin(target, options);
  if (SUCCEEDED(hr)) hr = file.Write(text.data(), text.size());
  if (SUCCEEDED(hr)) hr = file.Commit();
  return hr;
}

struct FailureCase {
  const char* name;
  Step step;
  bool placed;  // the new file is under the name despite the failure
};

class KROAtomicFileFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(KROAtomicFileFailure, LeavesTheTargetAsItWasAndNoTemporary) {
  const FailureCase& c = GetParam();
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an existing file" : "under a new name");
    kro_test::TempDir dir;
    const fs::path target = dir.path() / "settings.json";
    if (existing) {
      ASSERT_HR(S_OK, ([&] {
                  KROAtomicFile before;
                  return WriteWhole(before, target.string(), "old");
                }()));
    }
    FailingSteps steps(c.step);
    KROAtomicFile file(steps);
    EXPECT_HR(FailingSteps::kFault, WriteWhole(file, target.string(), "new text"));
    EXPECT_EQ(c.placed, file.Placed());
    EXPECT_FALSE(file.FailedStep().empty());
    EXPECT_FALSE(file.File().IsOpen());
    if (c.placed) {
      EXPECT_EQ("new text", kro_test::ReadFile(target));
    } else if (existing) {
      EXPECT_EQ("old", kro_test::ReadFile(target));
    }
    const std::vector<std::string> expected = c.placed || existing
                                                  ? std::vector<std::string>{"settings.json"}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(expected, Names(dir.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(EachStep, KROAtomicFileFailure,
                         testing::Values(FailureCase{"create", Step::kCreate, false},
                                         FailureCase{"write", Step::kWrite, false},
                                         FailureCase{"sync", Step::kSync, false},
                                         FailureCase{"close", Step::kClose, false},
                                         FailureCase{"rename", Step::kPlace, false},
                                         FailureCase{"folder_sync", Step::kSyncDirectory, true}),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                           return param.param.name;
                         });

TEST(KROAtomicFileTest, ReplacesOrNeverReplacesAsAsked) {
  struct Case {
    KROAtomicFile::Placing placing;
    HRESULT result;
    const char* left;
  };
  for (const Case& c : {Case{KROAtomicFile::Placing::kReplace, S_OK, "new"},
                        Case{KROAtomicFile::Placing::kNoReplace, STG_E_FILEALREADYEXISTS, "old"}}) {
    kro_test::TempDir dir;
    const std::string target = dir.str() + "/key";
    KROAtomicFile first;
    KROAtomicFile::Options options;
    options.placing = c.placing;
    ASSERT_HR(S_OK, WriteWhole(first, target, "old", options));  // a free name is taken either way
    KROAtomicFile second;
    EXPECT_HR(c.result, WriteWhole(second, target, "new", options));
    EXPECT_EQ(c.left, kro_test::ReadFile(target));
    EXPECT_EQ(std::vector<std::string>{"key"}, Names(dir.path()));
  }
}

TEST(KROAtomicFileTest, TheTemporaryIsHiddenPrivateOrOfTheGivenMode) {
  kro_test::TempDir dir;
  const std::string target = dir.str() + "/file";
  {
    KROAtomicFile file;
    ASSERT_HR(S_OK, file.Begin(target, {}));
    const std::string name = fs::path(file.TemporaryPath()).filename().string();
    EXPECT_EQ(0u, name.rfind(".tmp-", 0)) << name;
    EXPECT_HR(STG_E_INVALIDFUNCTION, file.Begin(target, {}));  // one file at a time
    ASSERT_HR(S_OK, file.Commit());
  }
  struct stat status {};
  ASSERT_EQ(0, ::stat(target.c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 07777);

  const mode_t umask = ::umask(022);
  KROAtomicFile file;
  KROAtomicFile::Options options;
  options.temporary = {".kro-copy-", ".partial", 0666};
  ASSERT_HR(S_OK, file.Begin(target, options));
  const std::string name = fs::path(file.TemporaryPath()).filename().string();
  EXPECT_EQ(0u, name.rfind(".kro-copy-", 0)) << name;
  EXPECT_TRUE(name.ends_with(".partial")) << name;
  ASSERT_HR(S_OK, file.Commit());
  ::umask(umask);
  ASSERT_EQ(0, ::stat(target.c_str(), &status));
  EXPECT_EQ(0644u, status.st_mode & 07777);
}

TEST(KROAtomicFileTest, AnUnfinishedFileLeavesNothing) {
  kro_test::TempDir dir;
  const std::string target = dir.str() + "/file";
  {
    KROAtomicFile file;
    ASSERT_HR(S_OK, file.Begin(target, {}));
    ASSERT_HR(S_OK, file.Write("abc", 3));
  }
  KROAtomicFile abandoned;
  ASSERT_HR(S_OK, abandoned.Begin(target, {}));
  abandoned.Abandon();
  EXPECT_HR(STG_E_INVALIDFUNCTION, abandoned.Commit());
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(KROAtomicFileTest, AMissingFolderIsNotFound) {
  kro_test::TempDir dir;
  KROAtomicFile file;
  EXPECT_HR(STG_E_FILENOTFOUND, file.Begin(dir.str() + "/missing/file", {}));
  EXPECT_NE(std::string::npos, file.FailedStep().find("/missing")) << file.FailedStep();
}

}  // namespace
