// KROFileCopy's partial file is a temporary of its process: an interrupted copy's is
// removed by the interruption handler, and a dead process's by the next copy there.
#include "KROFileCopy.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "KROAnonymousFiles.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;
using kro_test::TempDir;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

HRESULT CopyInto(const fs::path& source, const fs::path& target) {
  KROFileCopy::Move used = KROFileCopy::Move::Clone;
  std::uint64_t size = 0;
  std::string error;
  return KROFileCopy::Copy(source.string(), target.string(), {}, used, size, error);
}

class FileCopyTemporaries : public testing::Test {
 protected:
  FileCopyTemporaries() {
    fs::create_directories(source.parent_path());
    fs::create_directories(folder);
  }
  TempDir dir;
  const fs::path source = dir.path() / "in" / "big.bin";
  const fs::path folder = dir.path() / "target";
};

// What a process that died mid-copy left goes; a live process's partial file and a file
// without the owner's tag stay.
TEST_F(FileCopyTemporaries, TheFirstCopyIntoAFolderSweepsTheDeadProcessesPartialFiles) {
  std::ofstream(source) << "the bytes";
  KROProcessIdentity dead = KROProcessIdentity::Self();
  dead.pid = std::stoull(kro_test::ReadFile("/proc/sys/kernel/pid_max")) + 1;  // never a process
  const std::string deadPartial = KROTempName::Make(".kro-copy-", dead) + ".partial";
  const std::string livePartial = KROTempName::Make(".kro-copy-") + ".partial";
  const std::string untagged = ".big.bin.0123456789abcdef.partial";
  for (const std::string& name : {deadPartial, livePartial, untagged})
    std::ofstream(folder / name) << "part";

  ASSERT_HR(S_OK, CopyInto(source, folder / "big.bin"));
  EXPECT_EQ((std::set<std::string>{livePartial, untagged, "big.bin"}), Names(folder));
  EXPECT_EQ("the bytes", kro_test::ReadFile(folder / "big.bin"));
}

// A copy interrupted while it writes (here by SIGXFSZ at a file-size limit, its handler
// standing in for an interruption handler) leaves nothing once the registry is emptied.
// The handler runs in a child of its own: RemoveAll ends the registry's use.
TEST_F(FileCopyTemporaries, AnInterruptedCopyLeavesNoPartialFile) {
  {
    std::ofstream out(source, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (int k = 0; k < 4; ++k) out << chunk;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, [](int) {
      // The copy holds no lock while it writes.
      ::_exit(static_cast<int>(KROTempRegistry::RemoveAll()));
    });
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CopyInto(source, folder / "big.bin");
    ::_exit(100);  // the copy was not interrupted
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // A registered partial file was removed, or the copy had none: it had no name.
  EXPECT_EQ(kro_test::AnonymousFilesOffered() ? 0 : 1, WEXITSTATUS(status));
  EXPECT_TRUE(fs::is_empty(folder)) << *Names(folder).begin();
}

}  // namespace
