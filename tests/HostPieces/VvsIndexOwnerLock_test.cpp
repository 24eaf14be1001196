/*
 * Checks how a lock file shows whether its owner is alive or gone. Create makes a named file in a
 * folder beside the index and holds its lock, and List returns the names found there. TakeIfFree
 * gives S_OK when no one holds the lock, S_FALSE when another object does, and a failure for a
 * name or file it refuses. Remove then deletes the file of a lock that was taken. Each test works
 * in its own temporary directory.
 */
#include "VvsIndexOwnerLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "KROTestSupport.h"

namespace fs = std::filesystem;

namespace {

class VvsIndexOwnerLockTest : public testing::Test {
 protected:
  fs::path Index() const { return _dir.path() / "vault-index.sqlite"; }
  fs::path Folder() const { return _dir.path() / VvsIndexOwnerLock::kFolderName; }
  kro_test::TempDir _dir;
};

// lstat reads a link itself and not its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky; a path that cannot be read gives 0, which no
// expected mode equals.
unsigned Mode(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// flock belongs to the open file, so a second object in this process stands for
// another vvs.
TEST_F(VvsIndexOwnerLockTest, AHeldLockIsNotTakenAndAReleasedOneIs) {
  std::string problem;
  std::string name;
  {
    VvsIndexOwnerLock put;
    ASSERT_EQ(put.Create(Index(), problem), S_OK) << problem;
    name = put.Name();
    EXPECT_TRUE(VvsIndexOwnerLock::IsName(name)) << name;
    EXPECT_EQ(Mode(Folder()), 0700u);
    EXPECT_EQ(Mode(Folder() / name), 0600u);
    std::vector<std::string> names;
    ASSERT_EQ(VvsIndexOwnerLock::List(Index(), names, problem), S_OK) << problem;
    EXPECT_EQ(names, std::vector<std::string>{name}) << "no draft is left beside it";

    VvsIndexOwnerLock other;
    // S_FALSE counts as success for SUCCEEDED, so a caller must compare the code itself to tell a
    // held lock from a taken one.
    EXPECT_EQ(other.TakeIfFree(Index(), name, problem), S_FALSE) << "the put is alive";
    EXPECT_EQ(other.Name(), "");
  }
  // The put ended without removing its file (as a killed one does): its lock is free.
  ASSERT_TRUE(fs::exists(Folder() / name));
  VvsIndexOwnerLock sweeper;
  ASSERT_EQ(sweeper.TakeIfFree(Index(), name, problem), S_OK) << problem;
  VvsIndexOwnerLock late;
  EXPECT_EQ(late.TakeIfFree(Index(), name, problem), S_FALSE) << "held by the sweeper now";
  ASSERT_EQ(sweeper.Remove(problem), S_OK) << problem;
  EXPECT_FALSE(fs::exists(Folder() / name));
  EXPECT_EQ(late.TakeIfFree(Index(), name, problem), S_OK) << "a file gone is no one's";
  EXPECT_EQ(late.Remove(problem), S_OK) << "already gone is no failure";
}

TEST_F(VvsIndexOwnerLockTest, ANameFromTheIndexIsUsedOnlyWhenItIsOneVvsMakes) {
  const std::string hex(32, 'A');
  // With the folder present, ../victim.lock leads to a real file, so the check after the loop
  // would notice if the name were followed and the file removed.
  fs::create_directories(Folder());
  std::ofstream(_dir.path() / "victim.lock") << "keep\n";
  const std::string refused[] = {"../victim.lock",
                                 "/etc/passwd",
                                 hex + ".lock/..",
                                 std::string(32, 'a') + ".lock",  // vvs writes upper case
                                 hex + ".new",
                                 "." + hex + ".new",
                                 hex.substr(1) + ".lock",
                                 ""};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(VvsIndexOwnerLock::IsName(name));
    VvsIndexOwnerLock lock;
    std::string problem;
    EXPECT_EQ(lock.TakeIfFree(Index(), name, problem), E_INVALIDARG);
    EXPECT_NE(problem.find(Folder().string()), std::string::npos) << problem;
    // Remove on an object that took nothing returns S_OK.
    EXPECT_EQ(lock.Remove(problem), S_OK);
  }
  EXPECT_TRUE(fs::exists(_dir.path() / "victim.lock"));

  // A link named as a lock file is not followed, nor taken for a free lock.
  fs::create_symlink(_dir.path() / "victim.lock", Folder() / (hex + ".lock"));
  // This name has the form vvs makes, so the refusal has to come from the file and not from the
  // name.
  VvsIndexOwnerLock lock;
  std::string problem;
  EXPECT_TRUE(FAILED(lock.TakeIfFree(Index(), hex + ".lock", problem)));
  EXPECT_NE(problem.find(hex + ".lock"), std::string::npos) << problem;
  EXPECT_EQ(kro_test::ReadFile(_dir.path() / "victim.lock"), "keep\n");
}

TEST_F(VvsIndexOwnerLockTest, NoFolderMeansNoOwnerIsAlive) {
  std::string problem;
  // Filled beforehand to show that List clears the vector.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(VvsIndexOwnerLock::List(Index(), names, problem), S_OK) << problem;
  EXPECT_TRUE(names.empty());
  VvsIndexOwnerLock lock;
  EXPECT_EQ(lock.TakeIfFree(Index(), std::string(32, 'B') + ".lock", problem), S_OK) << problem;
  EXPECT_FALSE(fs::exists(Folder())) << "looking makes nothing";
}

}  // namespace
