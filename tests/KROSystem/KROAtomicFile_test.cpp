// The atomic file writer: a failure at any step before the name is given leaves the target
// as it was and no temporary behind; a failed folder sync comes after the name is given;
// without replace an existing name is never taken over; the temporary's name and mode; an
// anonymous file shows nothing before Commit, even to a crash, and falls back to a named
// temporary where the system offers none.
#include "KROAtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KROAnonymousFiles.h"
#include "KROFileSteps.h"
#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each value picks the one override of FailingSteps that fails. Three of them concern giving a
// name: kLink gives an anonymous file its target name, kLinkTemporary gives it a temporary one,
// and kPlace moves a temporary to the target.
enum class Step {
  kCreate,
  kCreateAnonymous,
  kWrite,
  kSync,
  kClose,
  kLink,
  kLinkTemporary,
  kPlace,
  kSyncDirectory
};

// The system's steps, with one of them failing as a full disk would.
class FailingSteps : public KROFileSteps {
 public:
  explicit FailingSteps(Step failing) : _failing(failing) {}
  // Like the other overrides except Write, this fails without calling the base, so the system is
  // left as if the step had never been tried. The other steps run for real on the test's folder.
  HRESULT CreateTemporary(const std::string& directory, const KROFileSystem::Temporary& form,
                          KROFileDescriptor& file, std::string& path) override {
    if (_failing == Step::kCreate) return kFault;
    return KROFileSteps::CreateTemporary(directory, form, file, path);
  }
  HRESULT CreateAnonymous(const std::string& directory, const KROFileSystem::Temporary& form,
                          KROFileDescriptor& file) override {
    if (_failing == Step::kCreateAnonymous) return kFault;
    return KROFileSteps::CreateAnonymous(directory, form, file);
  }
  HRESULT LinkAnonymous(const KROFileDescriptor& file, const std::string& path) override {
    return _failing == Step::kLink ? kFault : KROFileSteps::LinkAnonymous(file, path);
  }
  HRESULT LinkTemporary(const KROFileDescriptor& file, const std::string& directory,
                        const KROFileSystem::Temporary& form, std::string& path) override {
    if (_failing == Step::kLinkTemporary) return kFault;
    return KROFileSteps::LinkTemporary(file, directory, form, path);
  }
  // The fault leaves one byte in the file, so the writer has to clean up a temporary that is
  // partly filled, not an empty one.
  HRESULT Write(KROFileDescriptor& file, const void* data, std::size_t size) override {
    if (_failing != Step::kWrite) return KROFileSteps::Write(file, data, size);
    KROFileSteps::Write(file, data, 1);  // part of it went in
    return kFault;
  }
  HRESULT Sync(KROFileDescriptor& file) override {
    return _failing == Step::kSync ? kFault : KROFileSteps::Sync(file);
  }
  // On a fault the base is not called and the descriptor stays open. The writer has to release it
  // by itself, which the test checks through File().IsOpen().
  HRESULT Close(KROFileDescriptor& file) override {
    return _failing == Step::kClose ? kFault : KROFileSteps::Close(file);
  }
  HRESULT Place(const std::string& temporary, const std::string& target, bool replace) override {
    return _failing == Step::kPlace ? kFault : KROFileSteps::Place(temporary, target, replace);
  }
  // Runs after the target has its name, so a fault here is reported although the new file is
  // already in place.
  HRESULT SyncDirectory(const std::string& directory) override {
    return _failing == Step::kSyncDirectory ? kFault : KROFileSteps::SyncDirectory(directory);
  }

  // The tests expect exactly this code back from the writer, which shows that the failure of a
  // step reaches the caller unchanged.
  static constexpr HRESULT kFault = STG_E_MEDIUMFULL;

 private:
  Step _failing;
};

// The system's steps on a file system without anonymous files.
class StepsWithoutAnonymousFiles : public KROFileSteps {
 public:
  // S_FALSE is a success code: SUCCEEDED holds for it although no file was opened. It tells the
  // writer to go on with a named temporary, whereas a failure code would end the write.
  HRESULT CreateAnonymous(const std::string&, const KROFileSystem::Temporary&,
                          KROFileDescriptor&) override {
    return S_FALSE;
  }
};

// Directory order is unspecified and the names are not sorted. That is enough here, as the tests
// expect at most one name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Stops at the first failure and returns its code. The file belongs to the caller, so Placed,
// FailedStep and File can still be asked afterwards.
HRESULT WriteWhole(KROAtomicFile& file, const std::string& target, const std::string& text,
                   const KROAtomicFile::Options& options = {}) {
  HRESULT hr = file.Begin(target, options);
  if (SUCCEEDED(hr)) hr = file.Write(text.data(), text.size());
  if (SUCCEEDED(hr)) hr = file.Commit();
  return hr;
}

// The ways a file is written: named or anonymous temporary, under a new name or over an
// existing file (the anonymous one then takes a temporary name to rename over it).
enum Way : unsigned {
  // The ways are single bits, so a case can combine them: kNamedNew | kNamedOver is 3, and
  // kEveryWay is 1 + 2 + 4 + 8 = 15.
  kNamedNew = 1,
  kNamedOver = 2,
  kAnonymousNew = 4,
  kAnonymousOver = 8,
  kEveryWay = 15,
};

struct FailureCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  Step step;
  unsigned ways;  // the ways that take the step
  bool placed;    // the new file is under the name despite the failure
};

class KROAtomicFileFailure : public testing::TestWithParam<FailureCase> {};

// Runs one failing step through the ways that reach it, each in a fresh folder, then checks the
// reported error, the target's content and the folder's whole listing.
TEST_P(KROAtomicFileFailure, LeavesTheTargetAsItWasAndNoTemporary) {
  const FailureCase& c = GetParam();
  const bool anonymousOffered = kro_test::AnonymousFilesOffered();
  for (const Way way : {kNamedNew, kNamedOver, kAnonymousNew, kAnonymousOver}) {
    // For example, "link" has the ways 4 | 8 = 12; 12 & 1 is 0, so the named way under a new name
    // is skipped.
    if ((c.ways & way) == 0) continue;
    const bool anonymous = way == kAnonymousNew || way == kAnonymousOver;
    // Where the file system offers no anonymous files, the cases with anonymous ways alone run
    // nothing and pass.
    if (anonymous && !anonymousOffered) continue;
    const bool existing = way == kNamedOver || way == kAnonymousOver;
    SCOPED_TRACE(std::string(anonymous ? "anonymous, " : "named, ") +
                 (existing ? "over an existing file" : "under a new name"));
    kro_test::TempDir dir;
    const fs::path target = dir.path() / "settings.json";
    if (existing) {
      // The old content is written with the system's own steps; the failing ones are made
      // afterwards, so the fault cannot strike here. The first writer is gone before the second
      // begins.
      ASSERT_HR(S_OK, ([&] {
                  KROAtomicFile before;
                  return WriteWhole(before, target.string(), "old");
                }()));
    }
    FailingSteps steps(c.step);
    KROAtomicFile file(steps);
    KROAtomicFile::Options options;
    options.anonymous = anonymous;
    // Must be the injected code itself; another failure, say of the folder, would not do.
    EXPECT_HR(FailingSteps::kFault, WriteWhole(file, target.string(), "new text", options));
    EXPECT_EQ(c.placed, file.Placed());
    EXPECT_FALSE(file.FailedStep().empty());
    EXPECT_FALSE(file.File().IsOpen());
    if (c.placed) {
      EXPECT_EQ("new text", kro_test::ReadFile(target));
    } else if (existing) {
      EXPECT_EQ("old", kro_test::ReadFile(target));
    }
    // The whole folder is compared, so a leftover temporary of any name shows. With a new name and
    // a failure before placing, the folder must be empty, which also proves that the target was
    // not created.
    const std::vector<std::string> expected = c.placed || existing
                                                  ? std::vector<std::string>{"settings.json"}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(expected, Names(dir.path()));
  }
}

// The ways tell the order of the steps. An anonymous file over an existing one meets kLink,
// kLinkTemporary and kPlace in turn: the direct link finds the name taken, so the file gets a
// temporary name and is renamed. Under a new name the direct link is enough, and neither of the
// other two is reached. A failed folder sync is the one case with the file placed.
INSTANTIATE_TEST_SUITE_P(
    EachStep, KROAtomicFileFailure,
    testing::Values(FailureCase{"create", Step::kCreate, kNamedNew | kNamedOver, false},
                    FailureCase{"create_anonymous", Step::kCreateAnonymous,
                                kAnonymousNew | kAnonymousOver, false},
                    FailureCase{"write", Step::kWrite, kEveryWay, false},
                    FailureCase{"sync", Step::kSync, kEveryWay, false},
                    FailureCase{"close", Step::kClose, kEveryWay, false},
                    FailureCase{"link", Step::kLink, kAnonymousNew | kAnonymousOver, false},
                    FailureCase{"link_temporary", Step::kLinkTemporary, kAnonymousOver, false},
                    FailureCase{"rename", Step::kPlace, kNamedNew | kNamedOver | kAnonymousOver,
                                false},
                    FailureCase{"folder_sync", Step::kSyncDirectory, kEveryWay, true}),
    [](const testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(KROAtomicFileTest, ReplacesOrNeverReplacesAsAsked) {
  struct Case {
    KROAtomicFile::Placing placing;
    HRESULT result;
    const char* left;
  };
  // Both kinds of temporary run with both placings, four combinations in all, each in its own
  // folder.
  for (const bool anonymous : {false, true})
    for (const Case& c :
         {Case{KROAtomicFile::Placing::kReplace, S_OK, "new"},
          Case{KROAtomicFile::Placing::kNoReplace, STG_E_FILEALREADYEXISTS, "old"}}) {
      SCOPED_TRACE(anonymous ? "anonymous" : "named");
      kro_test::TempDir dir;
      const std::string target = dir.str() + "/key";
      KROAtomicFile first;
      KROAtomicFile::Options options;
      options.placing = c.placing;
      options.anonymous = anonymous;
      ASSERT_HR(S_OK,
                WriteWhole(first, target, "old", options));  // a free name is taken either way
      // Uses the same options as the first write; the difference is that the name is now taken.
      KROAtomicFile second;
      EXPECT_HR(c.result, WriteWhole(second, target, "new", options));
      EXPECT_EQ(c.left, kro_test::ReadFile(target));
      // Holds for the refused write too: its temporary must be gone.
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
    // With position 0, rfind can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(0u, name.rfind(".tmp-", 0)) << name;
    // The refused Begin must not disturb the file in progress, whose Commit still succeeds below.
    EXPECT_HR(STG_E_INVALIDFUNCTION, file.Begin(target, {}));  // one file at a time
    ASSERT_HR(S_OK, file.Commit());
  }
  struct stat status {};
  ASSERT_EQ(0, ::stat(target.c_str(), &status));
  // The mask keeps the set-id and sticky bits besides the permissions, so a stray one would fail
  // the test. 0600 is the mode when the options name none.
  EXPECT_EQ(0600u, status.st_mode & 07777);

  // The mode asked for passes through the umask, so the test fixes it: 0666 without 022 is 0644.
  // The umask belongs to the whole process and is put back after the commit.
  const mode_t umask = ::umask(022);
  KROAtomicFile file;
  KROAtomicFile::Options options;
  // Prefix, suffix and mode of the temporary. The target exists with mode 0600 from the first
  // part; 0644 at the end shows that the mode comes from the new file, not from the one replaced.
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

TEST(KROAtomicFileTest, AnAnonymousFileShowsNothingBeforeCommitAndHasTheGivenMode) {
  if (!kro_test::AnonymousFilesOffered())
    GTEST_SKIP() << "the file system makes no anonymous files";
  kro_test::TempDir dir;
  const std::string target = dir.str() + "/file";
  const mode_t umask = ::umask(022);
  KROAtomicFile file;
  KROAtomicFile::Options options;
  options.anonymous = true;
  options.temporary.mode = 0666;
  ASSERT_HR(S_OK, file.Begin(target, options));
  ASSERT_HR(S_OK, file.Write("abc", 3));
  // Without a name there is no path to report, and the folder listing stays empty even though
  // bytes were written.
  EXPECT_TRUE(file.TemporaryPath().empty());
  EXPECT_TRUE(Names(dir.path()).empty());
  ASSERT_HR(S_OK, file.Commit());
  ::umask(umask);
  EXPECT_EQ("abc", kro_test::ReadFile(target));
  struct stat status {};
  ASSERT_EQ(0, ::stat(target.c_str(), &status));
  EXPECT_EQ(0644u, status.st_mode & 07777);
  // One link means that the target is the file's sole name; a temporary name left beside it would
  // make two.
  EXPECT_EQ(1u, status.st_nlink);
}

TEST(KROAtomicFileTest, WithoutAnonymousFilesANamedTemporaryIsWritten) {
  kro_test::TempDir dir;
  const std::string target = dir.str() + "/file";
  StepsWithoutAnonymousFiles steps;
  KROAtomicFile file(steps);
  KROAtomicFile::Options options;
  // Asks for an anonymous file although the steps answer S_FALSE; Begin still succeeds, and the
  // file has a temporary path.
  options.anonymous = true;
  ASSERT_HR(S_OK, file.Begin(target, options));
  ASSERT_HR(S_OK, file.Write("abc", 3));
  const std::string name = fs::path(file.TemporaryPath()).filename().string();
  EXPECT_EQ(0u, name.rfind(".tmp-", 0)) << name;
  // The reported path is the file really in the folder, and the target does not exist yet.
  EXPECT_EQ(std::vector<std::string>{name}, Names(dir.path()));
  ASSERT_HR(S_OK, file.Commit());
  EXPECT_EQ("abc", kro_test::ReadFile(target));
  EXPECT_EQ(std::vector<std::string>{"file"}, Names(dir.path()));
}

// A process that ends mid-write without a word (no destructor, no interruption handler)
// leaves no anonymous file behind, where a named temporary would stay until swept.
TEST(KROAtomicFileTest, AnAnonymousFileOfAProcessThatDiesLeavesNothing) {
  if (!kro_test::AnonymousFilesOffered())
    GTEST_SKIP() << "the file system makes no anonymous files";
  kro_test::TempDir dir;
  const std::string target = dir.str() + "/file";
  const pid_t child = ::fork();
  if (child == 0) {
    // Held by a bare pointer, so leaving the block does not run the destructor, which would clean
    // up and hide what the test is after.
    auto* file = new KROAtomicFile();  // never destroyed
    KROAtomicFile::Options options;
    options.anonymous = true;
    // The child reports through its exit code, since a failed assertion there would not reach the
    // parent's test. _exit skips destructors and exit handlers.
    const bool written = SUCCEEDED(file->Begin(target, options)) && SUCCEEDED(file->Write("a", 1));
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(Names(dir.path()).empty());
}

// Covers both ways to give up: the destructor of a file never committed, and Abandon on one that
// lives on.
TEST(KROAtomicFileTest, AnUnfinishedFileLeavesNothing) {
  for (const bool anonymous : {false, true}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    kro_test::TempDir dir;
    const std::string target = dir.str() + "/file";
    KROAtomicFile::Options options;
    options.anonymous = anonymous;
    {
      KROAtomicFile file;
      ASSERT_HR(S_OK, file.Begin(target, options));
      ASSERT_HR(S_OK, file.Write("abc", 3));
    }
    KROAtomicFile abandoned;
    ASSERT_HR(S_OK, abandoned.Begin(target, options));
    abandoned.Abandon();
    // After Abandon no file is in progress, so Commit and Write are refused and do not create
    // anything.
    EXPECT_HR(STG_E_INVALIDFUNCTION, abandoned.Commit());
    EXPECT_HR(STG_E_INVALIDFUNCTION, abandoned.Write("abc", 3));
    EXPECT_TRUE(Names(dir.path()).empty());
  }
}

TEST(KROAtomicFileTest, AMissingFolderIsNotFound) {
  for (const bool anonymous : {false, true}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    kro_test::TempDir dir;
    KROAtomicFile file;
    KROAtomicFile::Options options;
    options.anonymous = anonymous;
    // The error comes from Begin already, before anything is written, and is the same for both
    // kinds of temporary.
    EXPECT_HR(STG_E_FILENOTFOUND, file.Begin(dir.str() + "/missing/file", options));
    // The text of the failed step names the folder, so a message built from it shows which path
    // was missing.
    EXPECT_NE(std::string::npos, file.FailedStep().find("/missing")) << file.FailedStep();
  }
}

}  // namespace
