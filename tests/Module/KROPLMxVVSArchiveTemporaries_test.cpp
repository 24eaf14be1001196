// The zip archives both download sinks write into the temporary folder are temporaries
// of their process: named after it, removed by an interruption handler, and swept by the
// next zipped download once their process died.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "KROILockBytes2.h"
#include "KROOmxArray.h"
#include "KROOmxSR.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTestSupport.h"
#include "KROVVSURLOutputStreamSource.h"
#include "KROVVSUrl.h"

namespace {

using kro_test::TempDir;
namespace fs = std::filesystem;

// Asks a sink of one kind, over the temporary folder, for a new archive and writes it.
struct SinkCase {
  const char* name;
  HRESULT (*archive)(const KROUnicodeString& temporaryFolder, KROILockBytes2*& out);
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

HRESULT FromSink(const KROUnicodeString& folder, KROILockBytes2*& out) {
  KROOmxArray<KROVVSUrl> none;
  KROVVSURLOutputStreamSource sink(none, none, folder, false);
  return sink.getOutStream(out, KROUnicodeString("bundle"), 1);
}

HRESULT FromThreadSafeSink(const KROUnicodeString& folder, KROILockBytes2*& out) {
  KROOmxArray<KROVVSUrl> none;
  KROUnicodeString temporary = folder;
  KROTSVVSURLOutputStreamSource sink(none, none, temporary, false, false);
  return sink.getOutStream(out, KROSysTSUnicodeString("bundle"), 1);
}

HRESULT WrittenArchive(const SinkCase& c, const fs::path& folder) {
  KROILockBytes2* raw = nullptr;
  const HRESULT hr = c.archive(KROUnicodeString(folder.string()), raw);
  if (FAILED(hr)) return hr;
  KROOmxSR<KROILockBytes2> lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
  if (const HRESULT opened = lockBytes->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr);
      FAILED(opened))
    return opened;
  ULONG written = 0;
  lockBytes->WriteAt(0, "PK", 2, &written);
  return lockBytes->Close(0);
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class ArchiveTemporaries : public testing::TestWithParam<SinkCase> {
 protected:
  TempDir dir;
};

TEST_P(ArchiveTemporaries, AnArchiveIsNamedAfterItsProcess) {
  ASSERT_HR(S_OK, WrittenArchive(GetParam(), dir.path()));
  const std::set<std::string> names = Names(dir.path());
  ASSERT_EQ(1u, names.size());
  KROProcessIdentity owner;
  EXPECT_TRUE(KROTempName::Owner(*names.begin(), "kro-archive-", owner, ".zip")) << *names.begin();
  EXPECT_EQ(KROProcessIdentity::Self(), owner);
}

// What a process that died before extracting left goes; a live process's archive and a
// file without the owner's tag stay.
TEST_P(ArchiveTemporaries, TheNextArchiveSweepsTheArchivesOfADeadProcess) {
  KROProcessIdentity dead = KROProcessIdentity::Self();
  dead.pid = std::stoull(kro_test::ReadFile("/proc/sys/kernel/pid_max")) + 1;  // never a process
  const std::string deadArchive = KROTempName::Make("kro-archive-", dead) + ".zip";
  const std::string liveArchive = KROTempName::Make("kro-archive-") + ".zip";
  const std::string untagged = "0123456789abcdef0123456789abcdef.zip";
  for (const std::string& name : {deadArchive, liveArchive, untagged})
    std::ofstream(dir.path() / name) << "left behind";

  ASSERT_HR(S_OK, WrittenArchive(GetParam(), dir.path()));
  const std::set<std::string> names = Names(dir.path());
  EXPECT_EQ(0u, names.count(deadArchive));
  EXPECT_EQ(1u, names.count(liveArchive));
  EXPECT_EQ(1u, names.count(untagged));
  EXPECT_EQ(3u, names.size());  // the new archive
}

// An interruption handler's RemoveAll takes the archive; it ends the registry's use, so it
// runs in a child.
TEST_P(ArchiveTemporaries, AnInterruptionRemovesTheArchive) {
  const pid_t child = ::fork();
  if (child == 0) {
    const HRESULT hr = WrittenArchive(GetParam(), dir.path());
    const bool made = SUCCEEDED(hr) && Names(dir.path()).size() == 1;
    ::_exit(made ? static_cast<int>(KROTempRegistry::RemoveAll()) : 100);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Sinks, ArchiveTemporaries,
                         testing::Values(SinkCase{"Sink", &FromSink},
                                         SinkCase{"ThreadSafeSink", &FromThreadSafeSink}),
                         [](const testing::TestParamInfo<SinkCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
