/*
 * Checks file-backed lock bytes against real files in a temporary folder, from creation through
 * Open, reads and writes to Close or the last Release. The first half covers sessions that write
 * straight into the file: open modes, sizes above 4 GiB, refused calls and reference counts. The
 * second half covers objects made with KRO_FILE_REPLACE_AT_CLOSE, where a session that starts a
 * file from scratch writes elsewhere and takes over the name at Close. Most tests compare what the
 * object answers with what the file's name shows on disk afterwards.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <vector>

#include "KROAnonymousFiles.h"
#include "KRODurabilityBatch.h"
#include "KROFile.h"
#include "KROOmxSR.h"
#include "KROTempName.h"
#include "KROTestSupport.h"

namespace {

// Makes the object without opening it; the file is neither looked for nor created before Open. The
// smart pointer holds the one reference the factory gives, which the reference counts checked
// below build on.
KROOmxSR<KROILockBytes2> Create(const std::string& path) {
  KROOmxSR<KROILockBytes2> lockBytes;
  EXPECT_HR(S_OK, KROCreateFileILockBytes2(KROUnicodeString(path), lockBytes.Put(), 0));
  return lockBytes;
}

using kro_test::ReadFile;

class KROFileILockBytes2Test : public testing::Test {
 protected:
  kro_test::TempDir _dir;
  std::string Path(const char* name) const { return (_dir.path() / name).string(); }
};

TEST_F(KROFileILockBytes2Test, WritesThenReadsBackInChunks) {
  std::vector<char> data(100000);
  // Each value is narrowed to a char when stored, so the pattern repeats every 256 bytes.
  std::iota(data.begin(), data.end(), 0);
  auto lb = Create(Path("data.bin"));
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
  constexpr ULONG kChunk = 4096;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    // The last chunk is shorter: 24 full chunks cover 98304 of the 100000 bytes, which leaves
    // 1696.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(kChunk, data.size() - at));
    ULONG written = 0;
    ASSERT_HR(S_OK, lb->WriteAt(at, data.data() + at, n, &written));
    ASSERT_EQ(n, written);
  }
  KROSTATSTG stat;
  ASSERT_HR(S_OK, lb->Stat(&stat, 0));
  EXPECT_EQ(data.size(), stat.cbSize);
  EXPECT_HR(S_OK, lb->Flush());

  std::vector<char> back;
  // Reads of 3000 bytes do not line up with the writes of 4096, so many of them cross a boundary
  // between two writes. It takes 33 full reads, one of 1000 bytes and a last one of none.
  std::vector<char> chunk(3000);
  for (std::uint64_t at = 0;;) {
    ULONG read = 0;
    ASSERT_HR(S_OK, lb->ReadAt(at, chunk.data(), static_cast<ULONG>(chunk.size()), &read));
    // The end of the file is a success with a count of 0, not a failure code, so the loop has to
    // stop on the count.
    if (read == 0) break;
    back.insert(back.end(), chunk.begin(), chunk.begin() + read);
    at += read;
  }
  EXPECT_EQ(data, back);
  EXPECT_HR(S_OK, lb->Close(0));
  EXPECT_EQ(std::string(data.begin(), data.end()), ReadFile(Path("data.bin")));
}

TEST_F(KROFileILockBytes2Test, BackslashPathReachesTheFile) {
  std::filesystem::create_directory(_dir.path() / "sub");
  // A backslash is an ordinary character in a POSIX file name, so without translation this would
  // name a single odd file in the working folder instead of f.txt in sub.
  auto lb = Create(_dir.str() + "\\sub\\f.txt");
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ULONG written = 0;
  ASSERT_HR(S_OK, lb->WriteAt(0, "abc", 3, &written));
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_EQ("abc", ReadFile(_dir.path() / "sub" / "f.txt"));
}

TEST_F(KROFileILockBytes2Test, StatReportsSizesBeyondFourGiB) {
  auto lb = Create(Path("sparse.bin"));
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
  // The size is 5368709123. Cut to 32 bits it would come back as 1073741827, so a narrowed value
  // cannot pass.
  const std::uint64_t size = (5ull << 30) + 3;  // sparse: takes no disk space
  ASSERT_HR(S_OK, lb->SetSize(size));
  KROSTATSTG stat;
  ASSERT_HR(S_OK, lb->Stat(&stat, 0));
  EXPECT_EQ(size, stat.cbSize);
  // Offsets above 32 bits reach the right place.
  ULONG n = 0;
  ASSERT_HR(S_OK, lb->WriteAt(size - 1, "Z", 1, &n));
  char c = 0;
  ASSERT_HR(S_OK, lb->ReadAt(size - 1, &c, 1, &n));
  EXPECT_EQ(1u, n);
  EXPECT_EQ('Z', c);
  // Offset size is one past the last byte: the read succeeds and gives nothing.
  ASSERT_HR(S_OK, lb->ReadAt(size, &c, 1, &n));
  EXPECT_EQ(0u, n);
  ASSERT_HR(S_OK, lb->SetSize(2));
  ASSERT_HR(S_OK, lb->Stat(&stat, 0));
  EXPECT_EQ(2u, stat.cbSize);
}

struct OpenCase {
  const char* label;
  std::uint32_t mode;
  bool fileExists;
  HRESULT expected;
  const char* contentAfter;  // null: the file must not exist afterwards
};

class KROFileILockBytes2OpenModes : public KROFileILockBytes2Test,
                                    public testing::WithParamInterface<OpenCase> {};

TEST_P(KROFileILockBytes2OpenModes, OpensCreatesTruncatesOrRefuses) {
  const OpenCase& c = GetParam();
  const std::string path = Path("f.txt");
  if (c.fileExists) std::ofstream(path) << "old";
  auto lb = Create(path);
  EXPECT_HR(c.expected, lb->Open(c.mode, 0, 0, nullptr));
  if (SUCCEEDED(c.expected)) {
    EXPECT_HR(S_OK, lb->Close(0));
  }
  if (c.contentAfter == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(path));
  } else {
    EXPECT_EQ(c.contentAfter, ReadFile(path));
  }
}

// Writing creates a missing file even without KRO_STGM_CREATE, and that flag truncates only
// together with write access; a read session does neither. The refused modes 3 and 15 must fail
// before the file is touched, so the old content stays and a missing file stays missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROFileILockBytes2OpenModes,
    testing::Values(
        OpenCase{"ReadExisting", KRO_STGM_READ, true, S_OK, "old"},
        OpenCase{"ReadMissing", KRO_STGM_READ, false, STG_E_FILENOTFOUND, nullptr},
        OpenCase{"ReadCreateDoesNotTruncate", KRO_STGM_READ | KRO_STGM_CREATE, true, S_OK, "old"},
        OpenCase{"WriteMissingCreates", KRO_STGM_WRITE, false, S_OK, ""},
        OpenCase{"WriteKeepsContent", KRO_STGM_WRITE, true, S_OK, "old"},
        OpenCase{"WriteCreateTruncates", KRO_STGM_WRITE | KRO_STGM_CREATE, true, S_OK, ""},
        OpenCase{"ReadWriteMissingCreates", KRO_STGM_READWRITE, false, S_OK, ""},
        OpenCase{"ReadWriteCreateTruncates", KRO_STGM_READWRITE | KRO_STGM_CREATE, true, S_OK, ""},
        OpenCase{"HigherBitsIgnored", KRO_STGM_READ | 0x40, true, S_OK, "old"},
        OpenCase{"Access3Refused", 3, true, E_INVALIDARG, "old"},
        OpenCase{"Access15Refused", 0xF, false, E_INVALIDARG, nullptr}),
    [](const testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.label); });

TEST_F(KROFileILockBytes2Test, ReadOnlyOpenRefusesWritesAndWriteOnlyRefusesReads) {
  const std::string path = Path("f.txt");
  std::ofstream(path) << "old";
  auto lb = Create(path);
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_READ, 0, 0, nullptr));
  // Not zero, so the refused write has to set the count itself.
  ULONG n = 7;
  EXPECT_HR(STG_E_ACCESSDENIED, lb->WriteAt(0, "new", 3, &n));
  EXPECT_EQ(0u, n);
  EXPECT_HR(STG_E_ACCESSDENIED, lb->SetSize(0));
  char buffer[8] = {};
  EXPECT_HR(S_OK, lb->ReadAt(0, buffer, sizeof buffer, &n));
  EXPECT_EQ(3u, n);
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_EQ("old", ReadFile(path));

  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  EXPECT_HR(STG_E_ACCESSDENIED, lb->ReadAt(0, buffer, sizeof buffer, &n));
  ASSERT_HR(S_OK, lb->Close(0));
}

TEST_F(KROFileILockBytes2Test, ClosedObjectRefusesEveryFileOperationAndReopens) {
  const std::string path = Path("f.txt");
  auto lb = Create(path);
  char buffer[4] = {};
  ULONG n = 0;
  KROSTATSTG stat;
  for (int round = 0; round < 2; ++round) {  // before the first Open, then after Close
    EXPECT_HR(STG_E_INVALIDHANDLE, lb->ReadAt(0, buffer, sizeof buffer, &n));
    EXPECT_HR(STG_E_INVALIDHANDLE, lb->WriteAt(0, "x", 1, &n));
    EXPECT_HR(STG_E_INVALIDHANDLE, lb->Flush());
    EXPECT_HR(STG_E_INVALIDHANDLE, lb->SetSize(1));
    EXPECT_HR(STG_E_INVALIDHANDLE, lb->Stat(&stat, 0));
    EXPECT_HR(STG_E_INVALIDHANDLE, lb->Close(0));
    EXPECT_HR(S_OK, lb->Refresh());
    ASSERT_HR(S_OK, lb->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
    // A second Open is refused but must leave the running session usable, as the write after it
    // shows.
    EXPECT_HR(STG_E_INVALIDFUNCTION, lb->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
    // The first round writes "ab" at 0. The second writes it at 1, over the b, which gives "aab"
    // if reopening kept the bytes.
    ASSERT_HR(S_OK, lb->WriteAt(round, "ab", 2, &n));
    ASSERT_HR(S_OK, lb->Close(0));
  }
  EXPECT_EQ("aab", ReadFile(path));  // the reopened file kept the first round's bytes
}

TEST_F(KROFileILockBytes2Test, RegionLocksAreNotImplemented) {
  auto lb = Create(Path("f.txt"));
  EXPECT_HR(STG_E_UNIMPLEMENTEDFUNCTION, lb->LockRegion(0, 1, 0));
  EXPECT_HR(STG_E_UNIMPLEMENTEDFUNCTION, lb->UnlockRegion(0, 1, 0));
}

TEST_F(KROFileILockBytes2Test, AnswersItsThreeInterfacesAndCountsReferences) {
  auto lb = Create(Path("f.txt"));
  for (const IID* iid : {&IID_KROILockBytes2, &IID_KROILockBytes, &IID_KROIUnknown}) {
    void* out = nullptr;
    ASSERT_HR(S_OK, lb->QueryInterface(*iid, &out));
    // The same address for all three interfaces is what makes the cast from void* in the next
    // check valid.
    EXPECT_EQ(static_cast<void*>(lb.Get()), out);
    // The query added a reference of its own, so dropping it must lead back to the one that lb
    // holds.
    EXPECT_EQ(1u, static_cast<KROILockBytes2*>(out)->Release());
  }
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Any address that is not null will do: the refused query has to clear it.
  void* out = &out;
  EXPECT_HR(E_NOINTERFACE, lb->QueryInterface(other, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_HR(E_INVALIDARG, lb->QueryInterface(IID_KROIUnknown, nullptr));
  EXPECT_EQ(2u, lb->AddRef());
  EXPECT_EQ(1u, lb->Release());
}

TEST_F(KROFileILockBytes2Test, LastReleaseClosesAnOpenFile) {
  auto lb = Create(Path("f.txt"));
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ULONG n = 0;
  ASSERT_HR(S_OK, lb->WriteAt(0, "kept", 4, &n));
  lb.Reset();  // no Close: the bytes written are still in the file
  EXPECT_EQ("kept", ReadFile(Path("f.txt")));
}

TEST_F(KROFileILockBytes2Test, CreationRefusesBadArguments) {
  // Holds its own address as a non-null marker that is never dereferenced, so the checks for null
  // show that a refused creation clears the output.
  KROILockBytes2* out = reinterpret_cast<KROILockBytes2*>(&out);
  EXPECT_HR(E_INVALIDARG, KROCreateFileILockBytes2(Path("f"), &out, 2));
  EXPECT_EQ(nullptr, out);
  // An unknown bit is refused next to the known flag too, not only when it stands alone.
  EXPECT_HR(E_INVALIDARG, KROCreateFileILockBytes2(Path("f"), &out, KRO_FILE_REPLACE_AT_CLOSE | 4));
  EXPECT_EQ(nullptr, out);
  EXPECT_HR(E_INVALIDARG, KROCreateFileILockBytes2("", &out, 0));
  EXPECT_HR(E_INVALIDARG, KROCreateFileILockBytes2(Path("f"), nullptr, 0));
}

TEST_F(KROFileILockBytes2Test, DirectoryOrMissingParentCannotBeOpened) {
  auto dir = Create(_dir.str());
  // POSIX lets a directory be opened for reading, so a plain open call would succeed here; the
  // refusal has to come from Open itself.
  EXPECT_TRUE(FAILED(dir->Open(KRO_STGM_READ, 0, 0, nullptr)));
  auto orphan = Create(Path("no/such/file"));
  EXPECT_HR(STG_E_FILENOTFOUND, orphan->Open(KRO_STGM_WRITE, 0, 0, nullptr));
}

TEST_F(KROFileILockBytes2Test, PermissionDeniedIsTranslated) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  const std::string path = Path("locked.txt");
  std::ofstream(path) << "x";
  // Leaves the owner read access only, so asking for reading and writing is what fails.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0400));
  auto lb = Create(path);
  EXPECT_HR(STG_E_ACCESSDENIED, lb->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
}

// Lock bytes made with KRO_FILE_REPLACE_AT_CLOSE, as file URLs and download sinks make
// them: a session that writes the file from scratch shows under the file's name only
// after a successful Close.
class KROFileILockBytes2Replacing : public KROFileILockBytes2Test {
 protected:
  KROOmxSR<KROILockBytes2> CreateReplacing(const std::string& path) {
    KROOmxSR<KROILockBytes2> lockBytes;
    EXPECT_HR(S_OK, KROCreateFileILockBytes2(KROUnicodeString(path), lockBytes.Put(),
                                             KRO_FILE_REPLACE_AT_CLOSE));
    return lockBytes;
  }
  // The names in the folder other than the ones the test made.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_dir.path())) {
      const std::string name = entry.path().filename().string();
      // Picks names by the prefix of the files that replacing sessions write to. A file without a
      // name does not appear in the folder at all.
      if (name.rfind(".kro-write-", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

struct ReplaceCase {
  const char* label;
  std::uint32_t mode;
  std::optional<std::string> before;  // the file's bytes before the session; none: missing
  bool close;                         // Close, or only the last Release
  std::optional<std::string> after;   // the file's bytes after it; none: missing
};

class KROFileILockBytes2ReplaceCases : public KROFileILockBytes2Replacing,
                                       public testing::WithParamInterface<ReplaceCase> {};

TEST_P(KROFileILockBytes2ReplaceCases, TheFileShowsTheOldBytesOrTheWholeNewOnes) {
  const ReplaceCase& c = GetParam();
  const std::string path = Path("f.txt");
  if (c.before) std::ofstream(path) << *c.before;
  auto lb = CreateReplacing(path);
  ASSERT_HR(S_OK, lb->Open(c.mode, 0, 0, nullptr));
  ULONG n = 0;
  ASSERT_HR(S_OK, lb->WriteAt(0, "NEW", 3, &n));
  // Flush must not publish the new bytes: in the rows that replace but never close, the name still
  // shows its earlier state at the end.
  ASSERT_HR(S_OK, lb->Flush());
  if (c.close) {
    EXPECT_HR(S_OK, lb->Close(0));
  }
  // Drops the last reference. After a Close there is nothing left to do; without one, an
  // unfinished replacement is thrown away, while a session that writes in place has already
  // changed the file.
  lb.Reset();
  if (c.after) {
    EXPECT_EQ(*c.after, ReadFile(path));
  } else {
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_THAT(Temporaries(), testing::IsEmpty());
}

// A session replaces when it has KRO_STGM_CREATE or finds no file, and then Close decides whether
// the new bytes appear. In the last two rows the file exists and is kept, so three bytes written
// over "old bytes" give "NEW bytes" even without a Close.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROFileILockBytes2ReplaceCases,
    testing::Values(
        ReplaceCase{"CreateOverMissingClosed", KRO_STGM_WRITE | KRO_STGM_CREATE, std::nullopt, true,
                    "NEW"},
        ReplaceCase{"CreateOverMissingReleased", KRO_STGM_WRITE | KRO_STGM_CREATE, std::nullopt,
                    false, std::nullopt},
        ReplaceCase{"CreateOverOldClosed", KRO_STGM_WRITE | KRO_STGM_CREATE, "old bytes", true,
                    "NEW"},
        ReplaceCase{"CreateOverOldReleased", KRO_STGM_WRITE | KRO_STGM_CREATE, "old bytes", false,
                    "old bytes"},
        ReplaceCase{"ReadWriteCreateOverOldReleased", KRO_STGM_READWRITE | KRO_STGM_CREATE,
                    "old bytes", false, "old bytes"},
        ReplaceCase{"WriteMissingReleased", KRO_STGM_WRITE, std::nullopt, false, std::nullopt},
        ReplaceCase{"WriteMissingClosed", KRO_STGM_WRITE, std::nullopt, true, "NEW"},
        // Sessions that keep the file's bytes write in place, as without the flag.
        ReplaceCase{"WriteKeepsBytesInPlace", KRO_STGM_WRITE, "old bytes", false, "NEW bytes"},
        ReplaceCase{"ReadWriteKeepsBytesInPlace", KRO_STGM_READWRITE, "old bytes", false,
                    "NEW bytes"}),
    [](const testing::TestParamInfo<ReplaceCase>& param) {
      return std::string(param.param.label);
    });

TEST_F(KROFileILockBytes2Replacing, TheOldFileStaysUntilCloseAndTheNewOneKeepsItsPermissions) {
  const std::string path = Path("f.txt");
  std::ofstream(path) << "old";
  // The new file is a different one from the old, so these permissions have to be carried over;
  // the check at the end looks for them.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  auto lb = CreateReplacing(path);
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_READWRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG n = 0;
  ASSERT_HR(S_OK, lb->WriteAt(0, "new!", 4, &n));
  char back[8] = {};
  ASSERT_HR(S_OK, lb->ReadAt(0, back, sizeof back, &n));  // the session reads its own bytes
  EXPECT_EQ("new!", std::string(back, n));
  KROSTATSTG stat;
  ASSERT_HR(S_OK, lb->Stat(&stat, 0));
  EXPECT_EQ(4u, stat.cbSize);
  // The session reads back its four new bytes while the name still leads to the old file.
  EXPECT_EQ("old", ReadFile(path));
  // Where files without a name are offered, the folder shows nothing before Close. Elsewhere there
  // is one temporary, and its name carries the identity of the process that owns it.
  if (kro_test::AnonymousFilesOffered()) {
    EXPECT_THAT(Temporaries(), testing::IsEmpty());  // the new file has no name yet
  } else {
    ASSERT_THAT(Temporaries(), testing::SizeIs(1));
    KROProcessIdentity owner;
    EXPECT_TRUE(KROTempName::Owner(Temporaries()[0], ".kro-write-", owner, ".partial"));
    EXPECT_EQ(KROProcessIdentity::Self(), owner);
  }
  // Under a durability batch, Close leaves the sync to the batch and still renames.
  {
    KRODurabilityBatch batch;
    ASSERT_HR(S_OK, lb->Close(0));
    // Read before the Commit, so the rename must have happened in Close and not have waited for
    // the batch.
    EXPECT_EQ("new!", ReadFile(path));
    EXPECT_HR(S_OK, batch.Commit());
  }
  struct stat status {};
  ASSERT_EQ(0, ::stat(path.c_str(), &status));
  // The mask keeps the permission bits along with set-user-ID, set-group-ID and sticky, and drops
  // the file type.
  EXPECT_EQ(0640u, status.st_mode & 07777);
  EXPECT_THAT(Temporaries(), testing::IsEmpty());
}

TEST_F(KROFileILockBytes2Replacing, AFailedCloseLeavesTheNameAsItWasAndNoTemporary) {
  const std::string path = Path("f.txt");
  auto lb = CreateReplacing(path);
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG n = 0;
  ASSERT_HR(S_OK, lb->WriteAt(0, "new", 3, &n));
  // Something else took the name meanwhile, in a form a rename cannot replace.
  std::filesystem::create_directories(std::filesystem::path(path) / "inside");
  EXPECT_TRUE(FAILED(lb->Close(0)));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path) / "inside"));
  EXPECT_THAT(Temporaries(), testing::IsEmpty());
  // The failed Close ended the session all the same, so a second one finds no open file.
  EXPECT_HR(STG_E_INVALIDHANDLE, lb->Close(0));
}

// A download cut off by the end of its process (no Release, no interruption handler)
// leaves the file as it was and nothing beside it.
TEST_F(KROFileILockBytes2Replacing, ASessionOfAProcessThatDiesLeavesNothing) {
  if (!kro_test::AnonymousFilesOffered()) GTEST_SKIP() << "the file system has no anonymous files";
  // The round without a file comes first because it expects an empty folder, and the next round
  // puts f.txt into the same one.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    const std::string path = Path("f.txt");
    if (existing) std::ofstream(path) << "old";
    const pid_t child = ::fork();
    if (child == 0) {
      // The child leaves through _exit, which runs no destructors, so lb is neither closed nor
      // released. Its exit code 0 tells the parent that the bytes had been written before it
      // ended.
      auto lb = CreateReplacing(path);
      ULONG n = 0;
      const bool written = SUCCEEDED(lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr)) &&
                           SUCCEEDED(lb->WriteAt(0, "NEW", 3, &n));
      ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_dir.path()))
      names.push_back(entry.path().filename().string());
    // Compares the whole folder listing instead of asking Temporaries(), so a leftover under any
    // name would show.
    EXPECT_EQ(existing ? std::vector<std::string>{"f.txt"} : std::vector<std::string>{}, names);
    if (existing) {
      EXPECT_EQ("old", ReadFile(path));
    }
  }
}

TEST_F(KROFileILockBytes2Replacing, FilesARenameWouldNotSimplyReplaceAreWrittenInPlace) {
  const std::string target = Path("target.txt");
  const std::string link = Path("link.txt");
  const std::string second = Path("second-name.txt");
  std::ofstream(target) << "old bytes";
  std::filesystem::create_symlink(target, link);
  auto lb = CreateReplacing(link);
  // Nothing is written and Close is not called. An empty target afterwards shows that Open
  // truncated it in place; a dropped replacement would have left "old bytes".
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  lb.Reset();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ("", ReadFile(target));  // truncated through the link, as without the flag

  std::ofstream(target) << "old bytes";
  // A rename would give the new file to one of the two names and leave the other on the old bytes,
  // so a file with several links has to be written in place.
  std::filesystem::create_hard_link(target, second);
  lb = CreateReplacing(target);
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG n = 0;
  ASSERT_HR(S_OK, lb->WriteAt(0, "NEW", 3, &n));
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_EQ("NEW", ReadFile(second));  // both names still share the file
  EXPECT_THAT(Temporaries(), testing::IsEmpty());
}

TEST_F(KROFileILockBytes2Replacing, AFileThisProcessMayNotWriteIsRefusedAndKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  const std::string path = Path("locked.txt");
  std::ofstream(path) << "x";
  ASSERT_EQ(0, ::chmod(path.c_str(), 0400));
  auto lb = CreateReplacing(path);
  // Replacing a name needs write access to the folder, not to the file, so a rename could get past
  // these permissions. Open therefore has to refuse on the file's own account.
  EXPECT_HR(STG_E_ACCESSDENIED, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  EXPECT_EQ("x", ReadFile(path));
  EXPECT_THAT(Temporaries(), testing::IsEmpty());
}

TEST_F(KROFileILockBytes2Replacing, TheFirstReplacementInAFolderSweepsWhatDeadProcessesLeft) {
  const pid_t child = ::fork();
  // The child ends at once, and after the wait its process number stands for a process known to be
  // gone.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  KROProcessIdentity dead = KROProcessIdentity::Self();
  dead.pid = static_cast<std::uint64_t>(child);
  // Changed along with the number, so that a new process which happens to get the same number does
  // not share this identity.
  dead.startTime = 1;
  const std::string left = KROTempName::Make(".kro-write-", dead) + ".partial";
  // Made for the running process and otherwise in the same form, so the sweep has to tell the two
  // files apart by their owner and not by prefix or ending.
  const std::string ours = KROTempName::Make(".kro-write-") + ".partial";
  std::ofstream(Path(left.c_str())) << "left by a killed download";
  std::ofstream(Path(ours.c_str())) << "a live process's";
  auto lb = CreateReplacing(Path("f.txt"));
  // The fixture's folder is new for each test, which makes this the first replacement in it. Both
  // leftovers have to be there already, since the sweep is a side effect of this session.
  ASSERT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ASSERT_HR(S_OK, lb->Close(0));
  EXPECT_FALSE(std::filesystem::exists(Path(left.c_str())));
  EXPECT_TRUE(std::filesystem::exists(Path(ours.c_str())));
}

}  // namespace
