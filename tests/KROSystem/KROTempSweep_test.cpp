// Temporaries that name their owner: the name's form, the sweep that removes what dead
// processes left (and nothing else), and the registry an interrupted process empties.
#include "KROTempSweep.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTestSupport.h"

namespace fs = std::filesystem;

namespace {

using kro_test::TempDir;

// The pid of a child that has ended and been reaped: no process has it now.
std::uint64_t DeadPid() {
  // The child leaves through _exit, which skips the exit handlers and does not flush buffered
  // output copied from the parent a second time. The parent waits for it, because an ended child
  // that nobody has waited for still holds its pid.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint64_t>(child);
}

KROProcessIdentity Self() { return KROProcessIdentity::Self(); }

// The pid and the start time have the same type, so swapping the two arguments compiles without
// complaint; note that the realm comes last here.
KROProcessIdentity With(std::uint64_t pid, std::uint64_t startTime, std::uint32_t realm) {
  KROProcessIdentity identity;
  identity.realm = realm;
  identity.pid = pid;
  identity.startTime = startTime;
  return identity;
}

// A round trip: the name made for this process must parse back to the same identity. After the
// prefix come two decimal numbers, then 8 and 16 lower-case hex digits, joined by dashes.
TEST(KROTempName, TellsItsOwnerBackAndNothingElse) {
  const KROProcessIdentity self = Self();
  EXPECT_NE(0u, self.startTime);  // read from /proc
  const std::string name = KROTempName::Make(".tmp-");
  EXPECT_THAT(name, testing::MatchesRegex("\\.tmp-[0-9]+-[0-9]+-[0-9a-f]{8}-[0-9a-f]{16}"));
  KROProcessIdentity owner;
  ASSERT_TRUE(KROTempName::Owner(name, ".tmp-", owner));
  EXPECT_EQ(self, owner);
  // Two names made in a row by one process differ although their owner is the same, so one process
  // can hold several temporaries side by side.
  EXPECT_NE(name, KROTempName::Make(".tmp-"));

  // Drops the five characters of ".tmp-", so that the tail can be put behind other prefixes or
  // damaged in one place.
  const std::string tail = name.substr(5);
  // Each name breaks the form at one point: no tag, a tag without owner numbers, one digit too
  // many, a letter before the first number, a last digit that is not hex, a prefix in other case,
  // another prefix, a bad digit in the 8-digit group, and an empty first number.
  for (const std::string& other : std::vector<std::string>{
           ".tmp-", ".tmp-0123456789abcdef", ".tmp-" + tail + "0", ".tmp-x" + tail,
           ".tmp-" + tail.substr(0, tail.size() - 1) + "G", ".TMP-" + tail, "kro-" + tail,
           ".tmp-12-34-0000000g-0123456789abcdef", ".tmp--34-00000000-0123456789abcdef"}) {
    // Starts from a valid identity, so a rejected name that had already written part of its fields
    // into the output would show up in the comparison below.
    KROProcessIdentity kept = owner;
    EXPECT_FALSE(KROTempName::Owner(other, ".tmp-", kept)) << other;
    EXPECT_EQ(owner, kept);
  }
}

enum class Kind { kFile, kFolder, kLink };

// The name is a function rather than a string because the cases are built when the tests are
// registered, while the name has to be made when the case runs: several of them fork a child to
// get a dead pid.
struct SweepCase {
  const char* label;
  Kind kind;
  // The entry's name in the swept folder; "prefix" then stands for the swept prefix.
  std::string (*name)();
  // Decides both the count expected from the sweep, 1 or 0, and whether the entry must be gone
  // afterwards.
  bool removed;
};

// GoogleTest finds this overload by argument lookup and prints the label in its messages instead
// of the raw bytes of the struct.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* kPrefix = ".tmp-";

std::string OwnName() { return KROTempName::Make(kPrefix); }
// The realm is our own, so the dead pid is what makes the entry removable. Every call forks a new
// child.
std::string DeadOwner() { return KROTempName::Make(kPrefix, With(DeadPid(), 1, Self().realm)); }
// The pid is alive but the start time is off by one, as when a pid has been given to a later
// process: the owner that wrote the name is gone.
std::string LivePidOtherStart() {
  return KROTempName::Make(kPrefix, With(Self().pid, Self().startTime + 1, Self().realm));
}
// A start time of 0 counts as unknown. It cannot show that the pid has passed to another process,
// so a live pid is enough to keep the entry.
std::string LivePidUnknownStart() {
  return KROTempName::Make(kPrefix, With(Self().pid, 0, Self().realm));
}
// Flipping the lowest bit gives a realm that is certain to differ from ours. The pid is dead here,
// but that says nothing about a process in another realm, so the entry stays.
std::string DeadOwnerOfAnotherRealm() {
  return KROTempName::Make(kPrefix, With(DeadPid(), 1, Self().realm ^ 1u));
}
std::string DeadOwnerOtherPrefix() {
  return KROTempName::Make(".partial-", With(DeadPid(), 1, Self().realm));
}
std::string WithoutTag() { return ".tmp-0123456789abcdef"; }

class KROTempSweepCases : public testing::TestWithParam<SweepCase> {};

// Makes one entry of the given kind beside an outside folder that links can point to, sweeps, and
// then checks the count, the entry itself, the link target and the swept folder.
TEST_P(KROTempSweepCases, RemovesOnlyWhatADeadOwnerLeft) {
  const SweepCase& c = GetParam();
  TempDir dir;
  const fs::path folder = dir.path() / "swept";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(folder);
  fs::create_directories(outside);
  std::ofstream(outside / "precious") << "not a temporary";
  const fs::path entry = folder / c.name();
  switch (c.kind) {
    case Kind::kFile: std::ofstream(entry) << "partial bytes"; break;
    case Kind::kFolder:
      // Content, a nested folder and links out of the folder: only the links go.
      fs::create_directories(entry / "nested");
      // The two links sit at different depths, so a removal that followed links at the top level
      // or further down would destroy the outside file.
      std::ofstream(entry / "nested" / "partial") << "partial bytes";
      fs::create_symlink(outside, entry / "to-outside");
      fs::create_symlink(outside / "precious", entry / "nested" / "to-precious");
      break;
    case Kind::kLink: fs::create_symlink(outside / "precious", entry); break;
  }

  EXPECT_EQ(c.removed ? 1u : 0u, KROTempSweep::Sweep(folder.string(), kPrefix));
  // symlink_status looks at the entry itself. Following the link would report on its target
  // instead, and a link left dangling would pass for a removed one.
  EXPECT_EQ(!c.removed, fs::exists(fs::symlink_status(entry)));
  EXPECT_EQ("not a temporary", kro_test::ReadFile(outside / "precious"));
  EXPECT_TRUE(fs::is_directory(folder));
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Owners, KROTempSweepCases,
    testing::Values(
        SweepCase{"own_file_kept", Kind::kFile, &OwnName, false},
        SweepCase{"own_folder_kept", Kind::kFolder, &OwnName, false},
        SweepCase{"dead_pid_file_removed", Kind::kFile, &DeadOwner, true},
        SweepCase{"dead_pid_folder_removed_links_not_followed", Kind::kFolder, &DeadOwner, true},
        SweepCase{"dead_pid_link_removed_target_kept", Kind::kLink, &DeadOwner, true},
        SweepCase{"live_pid_other_start_time_removed", Kind::kFile, &LivePidOtherStart, true},
        SweepCase{"live_pid_unknown_start_time_kept", Kind::kFile, &LivePidUnknownStart, false},
        SweepCase{"other_realm_kept", Kind::kFile, &DeadOwnerOfAnotherRealm, false},
        SweepCase{"other_prefix_kept", Kind::kFile, &DeadOwnerOtherPrefix, false},
        SweepCase{"without_tag_kept", Kind::kFile, &WithoutTag, false}),
    [](const testing::TestParamInfo<SweepCase>& param) { return std::string(param.param.label); });

// A suffix after the tag (an extension) is part of the form: a sweep for it takes only
// the names that end in it, and a sweep without one never takes them.
TEST(KROTempSweep, ASuffixIsPartOfTheName) {
  TempDir dir;
  const std::string dead = KROTempName::Make(kPrefix, With(DeadPid(), 1, Self().realm));
  // Three names belong to one dead owner and differ only in what follows the tag; the fourth has
  // the right suffix but a live owner.
  for (const std::string& name : {dead + ".zip", dead + ".zipx", dead, OwnName() + ".zip"})
    std::ofstream(dir.path() / name) << "bytes";
  EXPECT_EQ(0u, KROTempSweep::Sweep(dir.str(), kPrefix, ".gz"));
  KROProcessIdentity owner;
  EXPECT_FALSE(KROTempName::Owner(dead + ".zip", kPrefix, owner));
  EXPECT_TRUE(KROTempName::Owner(dead + ".zip", kPrefix, owner, ".zip"));
  EXPECT_EQ(1u, KROTempSweep::Sweep(dir.str(), kPrefix, ".zip"));
  EXPECT_FALSE(fs::exists(dir.path() / (dead + ".zip")));
  EXPECT_EQ(1u, KROTempSweep::Sweep(dir.str(), kPrefix));  // the one without a suffix
  EXPECT_TRUE(fs::exists(dir.path() / (dead + ".zipx")));
  // Of the four files two were swept, so two remain: the ".zipx" one, which neither sweep matched,
  // and the ".zip" one of this live process.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(KROTempSweep, SweepsAFolderOncePerProcess) {
  TempDir dir;
  const std::string folder = dir.str();
  std::ofstream(dir.path() / DeadOwner()) << "first";
  EXPECT_EQ(1u, KROTempSweep::SweepOnce(folder, kPrefix));
  // The second entry has a dead owner as well, so only the memory of the earlier sweep of this
  // folder can keep it from being removed below.
  const fs::path later = dir.path() / DeadOwner();
  std::ofstream(later) << "second";
  EXPECT_EQ(0u, KROTempSweep::SweepOnce(folder, kPrefix));
  EXPECT_TRUE(fs::exists(later));
  EXPECT_EQ(1u, KROTempSweep::Sweep(folder, kPrefix));  // an explicit sweep still looks
  // A folder that does not exist counts as nothing removed, not as a failure.
  EXPECT_EQ(0u, KROTempSweep::Sweep(dir.str() + "/missing", kPrefix));
}

// RemoveAll ends a process's use of the registry, so it runs in a child of its own.
TEST(KROTempRegistry, RemoveAllRemovesWhatIsRegisteredAndNothingElse) {
  TempDir dir;
  const fs::path file = dir.path() / "file";
  const fs::path folder = dir.path() / "folder";
  const fs::path forgotten = dir.path() / "renamed-into-place";
  const fs::path never = dir.path() / "never-made";
  const pid_t child = ::fork();
  // The child makes no test assertions, since a failure recorded there would not reach the parent;
  // its findings travel back in the exit status.
  if (child == 0) {
    // Paths are registered before anything exists at them, so an interruption right after creation
    // is covered too. One of them is never created, which shows that a missing path does not add
    // to the count.
    for (const fs::path& path : {file, folder, forgotten, never})
      KROTempRegistry::Add(path.string());
    std::ofstream(file) << "bytes";
    fs::create_directories(folder / "inside");
    std::ofstream(folder / "inside" / "partial") << "bytes";
    std::ofstream(forgotten) << "kept";
    // Once unregistered, the file is out of reach of RemoveAll, as is needed for a temporary that
    // has become the final file.
    KROTempRegistry::Remove(forgotten.string());
    const std::size_t removed = KROTempRegistry::RemoveAll();
    ::_exit(static_cast<int>(removed + 10 * KROTempRegistry::RemoveAll()));
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // The exit status has a meaning only if the child ended normally, so the test stops here when a
  // signal killed it.
  ASSERT_TRUE(WIFEXITED(status));
  // The status is the first count plus ten times the second: 2 + 10 * 0 = 2. A second call that
  // removed one more entry would give 12.
  EXPECT_EQ(2, WEXITSTATUS(status));  // the file and the folder; then nothing is left
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ("kept", kro_test::ReadFile(forgotten));
}

}  // namespace
