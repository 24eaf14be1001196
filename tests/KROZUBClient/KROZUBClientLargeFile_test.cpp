// KROZUBClientLargeFile::CheckinLargeFile against real local stores: files of a working
// root staged through a staging root (the same file system, or a tmpfs mount) into
// the store, the working files kept, the staging folders cleaned.
#include "KROZUBClientLargeFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "KROZUBClientErrors.h"
#include "KROZUBStoreService.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The name is used twice: to configure the store, and as the suffix of the environment variable
// that holds its secret, KRO_STORE_SECRET_LargeStore.
constexpr const char* kStoreName = "LargeStore";
constexpr const char* kSecret = "large-file-test-secret-fedcba9876543210";

std::string Md5Hex(const std::string& bytes) {
  // An MD5 takes 32 hex digits; the 33rd char is the terminating null.
  char text[33];
  kro_store_test::Md5Of(bytes).ConvertToHexaString(text, sizeof text);
  return text;
}

// A path that cannot be opened gives an empty string, just as an empty file does, so existence
// needs a check of its own.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Whether two paths name one file (the same inode of the same file system).
bool SameInode(const fs::path& a, const fs::path& b) {
  struct stat first {
  }, second{};
  // Inode numbers are unique just within one file system, so the device must match too. A path
  // that cannot be read by stat makes the answer false.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

// Everything left under a directory, recursively, as relative paths.
std::vector<std::string> Contents(const fs::path& dir) {
  std::vector<std::string> entries;
  // The iterator would throw on a missing directory; here a folder that was removed, or not made
  // at all, counts as empty.
  if (!fs::exists(dir)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    entries.push_back(fs::relative(entry.path(), dir).string());
  }
  return entries;
}

// Marks a file immutable for the scope: it can still be read, but no hard link to it can
// be made. Needs a file system and privileges that allow it; check Set().
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const fs::path& path) : _path(path) { _set = Change(true); }
  // Clears the flag only if this object set it. This has to happen before the temporary directory
  // is removed, because an immutable file cannot be deleted.
  ~ScopedImmutable() {
    if (_set) Change(false);
  }
  // A copy would clear the flag at its own end, while the first object still relies on it.
  ScopedImmutable(const ScopedImmutable&) = delete;
  ScopedImmutable& operator=(const ScopedImmutable&) = delete;
  bool Set() const { return _set; }

 private:
  bool Change(bool on) const {
    // Read-only access is enough for both ioctls, and it is what lets the destructor open the file
    // again: an immutable file refuses to be opened for writing.
    const int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      // Starts from the flags just read, so the file's other attributes survive both the setting
      // and the clearing.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path _path;
  bool _set = false;
};

// Gives a test its own work, staging and store folders. A test writes sources with WriteWork,
// names them with Add, sets targetDirectory, then passes a Ticket to Checkin, which reads those
// members and fills receipt. Afterwards Stored, StoredPath and LastError show what the call left
// behind.
class LargeFileTest : public ::testing::Test {
 protected:
  LargeFileTest() : _secret(("KRO_STORE_SECRET_" + std::string(kStoreName)).c_str(), kSecret) {
    work = _dir.path() / "work";
    staging = _dir.path() / "staging";
    storeDir = _dir.path() / "store";
    fs::create_directories(work / "proj");
    fs::create_directories(staging);
    actionUrl = _isolated.Configure(kStoreName, storeDir);
    // The last error text is looked up by connection, so a name taken from the running test keeps
    // one test from reading another's message.
    connection =
        "lf-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  ~LargeFileTest() override {
    // The fixture owns the infos; files just holds pointers to them, and a null entry that a test
    // appends directly is not in this list.
    for (KROZUBLFFileInfo* info : _infos) delete info;
  }

  fs::path WriteWork(const std::string& relative, const std::string& bytes) {
    const fs::path path = work / relative;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes have reached the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // fileName is resolved against targetDirectory, while logicalName is the name in the store and
  // the one the ticket must list.
  void Add(const std::string& fileName, const std::string& logicalName) {
    _infos.push_back(new KROZUBLFFileInfo(fileName, "CATPart", logicalName));
    files.Append(_infos.back());
  }

  KROUnicodeString Ticket(const std::vector<KROUnicodeString>& names,
                          const std::string& secret = kSecret) const {
    // The ticket runs for an hour from now, so expiry plays no part in these tests. Passing
    // another secret changes the signing key and leaves the rest of the ticket valid.
    return KROZUBTicket::Issue(kStoreName, secret, actionUrl, KROZUBOperation::Checkin, names,
                               std::time(nullptr) + 3600);
  }

  HRESULT Checkin(const KROUnicodeString& ticket, const char* marker = KRO_ZUB_LF_MARKER) {
    return Checkin(ticket, staging.string(), marker);
  }
  HRESULT Checkin(const KROUnicodeString& ticket, const std::string& stagingRoot,
                  const char* marker) {
    KROHashDico options(10);
    KROZUBLFStagingInfo info(stagingRoot, stagingRoot);
    unsigned char flag = 1;
    return KROZUBClientLargeFile::CheckinLargeFile(ticket, actionUrl, connection, options,
                                                   targetDirectory, files, info, "vault", marker,
                                                   flag, receipt);
  }

  // Asks for the store anew at each call, so a check looks at the stored state and not at an
  // object kept from before the check-in.
  std::unique_ptr<KROZUBStoreService> Store() const {
    std::unique_ptr<KROZUBStoreService> store;
    EXPECT_HR(S_OK, KROZUBStoreService::Open(actionUrl, store));
    return store;
  }
  bool Stored(const std::string& name) const {
    KROZUBStreamInfo info;
    // Whatever makes Stat fail counts as not stored, not just a missing name.
    return SUCCEEDED(Store()->Stat(name, info));
  }
  fs::path StoredPath(const std::string& name) const { return Store()->LocalPath(name).str(); }

  std::string LastError() const {
    KROUnicodeString message;
    KROZUBClientErrors::getLastErrorMsg(connection, message);
    return message.str();
  }

  kro_store_test::IsolatedStores _isolated;
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _secret;
  fs::path work, staging, storeDir;
  std::string actionUrl;
  KROUnicodeString connection;
  // Starts empty, and one test relies on that; the others must set it before Checkin.
  KROUnicodeString targetDirectory;
  KROListPtrKROZUBLFFileInfo files;
  KROUnicodeString receipt;

 private:
  std::vector<KROZUBLFFileInfo*> _infos;
};

// Builds one receipt entry as name, size and MD5. The 16 bytes "third large file" under c_large
// give "c_large:16:", the 32 digits and a semicolon.
std::string Entry(const std::string& name, const std::string& bytes) {
  return name + ":" + std::to_string(bytes.size()) + ":" + Md5Hex(bytes) + ";";
}

// On one file system the store keeps a file of its own (a clone where the file system
// can, else a copy), never a second name of the working file: editing the working file
// in place afterwards changes nothing stored.
TEST_F(LargeFileTest, SameFileSystemStoresAFileOfItsOwn) {
  // 3,145,739 bytes: the odd 11 at the end make sure that a copy in power-of-two blocks also
  // handles a short last block.
  const std::string a = kro_store_test::Bytes(3 * 1024 * 1024 + 11, 1);
  // An empty file must still be stored and get its receipt entry, with size 0.
  const std::string b;
  const fs::path sourceA = WriteWork("proj/a.bin", a);
  const fs::path sourceB = WriteWork("proj/sub/empty.bin", b);
  targetDirectory = work.string();
  Add("proj\\a.bin", "a_large");  // "\" separates as "/" does
  Add("proj/sub/empty.bin", "empty_large");

  ASSERT_HR(S_OK, Checkin(Ticket({"a_large", "empty_large"}))) << LastError();

  EXPECT_FALSE(SameInode(sourceA, StoredPath("a_large")));
  // A count of one also rules out a leftover second name in the staging folder, which an inode
  // comparison with the source would miss.
  EXPECT_EQ(1u, fs::hard_link_count(StoredPath("a_large")));
  // Opening for both reading and writing keeps the content, so the first 15 bytes are overwritten
  // in the same inode. A store file sharing that inode would change as well.
  std::fstream(sourceA, std::ios::binary | std::ios::in | std::ios::out) << "edited in place";
  EXPECT_EQ(a, ReadFile(StoredPath("a_large")));
  EXPECT_EQ(b, ReadFile(StoredPath("empty_large")));
  EXPECT_TRUE(fs::exists(sourceB));
  EXPECT_THAT(Contents(staging / KRO_ZUB_LF_MARKER), IsEmpty());
  // Entries follow the order of Add. The empty file raises the count to 2 but adds nothing to the
  // 3,145,739 bytes.
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";files=2;bytes=" + std::to_string(a.size()) + ";" +
                Entry("a_large", a) + Entry("empty_large", b),
            receipt.str());
}

// Staging on another file system copies the bytes; the copy is what the store keeps.
TEST_F(LargeFileTest, OtherFileSystemStagesByCopy) {
  kro_store_test::ScopedTmpfs tmpfs("size=16m");
  KRO_REQUIRE_TMPFS(tmpfs);
  const std::string a = kro_store_test::Bytes(2 * 1024 * 1024 + 3, 2);
  const fs::path source = WriteWork("proj/a.bin", a);
  targetDirectory = work.string();
  Add("proj/a.bin", "a_large");

  ASSERT_HR(S_OK, Checkin(Ticket({"a_large"}), tmpfs.path().string(), KRO_ZUB_LF_MARKER))
      << LastError();

  // The work and store folders share a file system even though staging does not, so this
  // comparison could still find a shared inode.
  EXPECT_FALSE(SameInode(source, StoredPath("a_large")));
  EXPECT_EQ(a, ReadFile(StoredPath("a_large")));
  EXPECT_EQ(a, ReadFile(source));
  EXPECT_THAT(Contents(tmpfs.path() / KRO_ZUB_LF_MARKER), IsEmpty());
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";files=1;bytes=" + std::to_string(a.size()) + ";" +
                Entry("a_large", a),
            receipt.str());
}

// A working file that nothing may link to (immutable) is copied as any other.
TEST_F(LargeFileTest, SameFileSystemWithoutLinkStagesByCopy) {
  const std::string a = kro_store_test::Bytes(1024 * 1024 + 5, 3);
  const fs::path source = WriteWork("proj/a.bin", a);
  // Made after the source is written, since an immutable file takes no more writes, and destroyed
  // before the fixture deletes its folders.
  ScopedImmutable immutable(source);
  if (!immutable.Set()) GTEST_SKIP() << "cannot make a file immutable here";
  targetDirectory = work.string();
  Add("proj/a.bin", "a_large");

  ASSERT_HR(S_OK, Checkin(Ticket({"a_large"}))) << LastError();

  EXPECT_FALSE(SameInode(source, StoredPath("a_large")));
  EXPECT_EQ(a, ReadFile(StoredPath("a_large")));
  EXPECT_EQ(a, ReadFile(source));
  EXPECT_THAT(Contents(staging / KRO_ZUB_LF_MARKER), IsEmpty());
}

// A file whose content is not the size it showed when staging began is refused: /proc
// files show size 0 and have content, and they live on another file system.
TEST_F(LargeFileTest, StagedSizeMustMatchTheSource) {
  targetDirectory = "/proc/self";
  Add("status", "proc_large");

  EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH, Checkin(Ticket({"proc_large"})));

  EXPECT_FALSE(Stored("proc_large"));
  // The message uses the logical name from the info, not the file name "status".
  EXPECT_THAT(LastError(), HasSubstr("proc_large"));
  EXPECT_THAT(Contents(staging / KRO_ZUB_LF_MARKER), IsEmpty());
}

// Runs a good file, a missing one, a directory, a null entry and another good file in one call.
// Both good files must be stored, the result is the not-found code, and the error text is that of
// the latest failure.
TEST_F(LargeFileTest, FailedFileDoesNotStopTheOthers) {
  const std::string a = "first large file";
  const std::string c = "third large file";
  const fs::path sourceA = WriteWork("proj/a.bin", a);
  const fs::path sourceC = WriteWork("proj/c.bin", c);
  // A directory named like a file exists, so a bare existence check would let it through.
  fs::create_directories(work / "proj" / "dir.bin");
  targetDirectory = work.string();
  Add("proj/a.bin", "a_large");
  Add("proj/missing.bin", "missing_large");
  Add("proj/dir.bin", "dir_large");
  // Bypasses Add to put a null pointer in the fourth place; the error text counts from one and
  // says "large file 4".
  files.Append(nullptr);
  Add("proj/c.bin", "c_large");

  // The ticket covers the four names, so the failures come from the files and not from missing
  // permission.
  EXPECT_HR(STG_E_FILENOTFOUND,
            Checkin(Ticket({"a_large", "missing_large", "dir_large", "c_large"})));

  EXPECT_EQ(a, ReadFile(StoredPath("a_large")));
  EXPECT_EQ(c, ReadFile(StoredPath("c_large")));
  EXPECT_FALSE(Stored("missing_large"));
  EXPECT_FALSE(Stored("dir_large"));
  EXPECT_TRUE(fs::exists(sourceA));
  EXPECT_TRUE(fs::exists(sourceC));
  // The latest failure's text: the null entry.
  EXPECT_THAT(LastError(), HasSubstr("large file 4"));
  EXPECT_THAT(Contents(staging / KRO_ZUB_LF_MARKER), IsEmpty());
  // Only what was stored is counted: two files of 16 bytes each, so files=2 and bytes=32.
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl +
                ";files=2;bytes=" + std::to_string(a.size() + c.size()) + ";" +
                Entry("a_large", a) + Entry("c_large", c),
            receipt.str());
}

TEST_F(LargeFileTest, RefusedTicketStoresNothingAndKeepsTheSource) {
  const std::string a = "large file";
  const fs::path source = WriteWork("proj/a.bin", a);
  targetDirectory = work.string();
  Add("proj/a.bin", "a_large");

  // Store, URL, operation and names are all right in this ticket; the secret is the one thing that
  // differs.
  EXPECT_HR(E_ACCESSDENIED, Checkin(Ticket({"a_large"}, "forged-secret")));

  EXPECT_FALSE(Stored("a_large"));
  EXPECT_EQ(a, ReadFile(source));
  EXPECT_THAT(Contents(staging / KRO_ZUB_LF_MARKER), IsEmpty());
  EXPECT_THAT(LastError(), HasSubstr("a_large"));
  // A refused ticket still yields a receipt, with zero counts and no entries, whereas a refused
  // marker leaves it empty.
  EXPECT_EQ("ZUBReceipt;store=" + actionUrl + ";files=0;bytes=0;", receipt.str());
}

class LargeFileMarkerTest : public LargeFileTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(LargeFileMarkerTest, OnlyTheFixedMarkerIsAccepted) {
  WriteWork("proj/a.bin", "data");
  targetDirectory = work.string();
  Add("proj/a.bin", "a_large");

  EXPECT_HR(E_INVALIDARG, Checkin(Ticket({"a_large"}), GetParam()));

  EXPECT_FALSE(Stored("a_large"));
  // Looks at the staging root itself, not at the marker folder, so a call that made even an empty
  // folder before checking the marker fails here.
  EXPECT_THAT(Contents(staging), IsEmpty());
  EXPECT_THAT(LastError(), HasSubstr("marker"));
  EXPECT_THAT(receipt.str(), IsEmpty());
}

// The null pointer reaches the call as it is, so the marker must be tested for null before it is
// compared.
INSTANTIATE_TEST_SUITE_P(Markers, LargeFileMarkerTest,
                         ::testing::Values("LFST", "lfs", "lfstx", "abcd", "", nullptr));

// In each case just one of the two names is bad, so the refusal can be traced to it.
struct BadInfoCase {
  const char* label;
  const char* fileName;
  const char* logicalName;
};

// GoogleTest finds this function by argument lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const BadInfoCase& c, std::ostream* os) { *os << c.label; }

class LargeFileBadInfoTest : public LargeFileTest,
                             public ::testing::WithParamInterface<BadInfoCase> {};

// Names that would reach outside the target directory or the staging folder are
// refused before anything is touched.
TEST_P(LargeFileBadInfoTest, IsRefusedWithoutTouchingFiles) {
  WriteWork("proj/a.bin", "data");
  // The file really exists where the climbing names lead: from work/proj, two steps up reach the
  // temporary directory. The refusal therefore cannot be mistaken for a missing file.
  std::ofstream(_dir.path() / "outside.bin") << "not in the working root";
  targetDirectory = (work / "proj").string();
  Add(GetParam().fileName, GetParam().logicalName);

  // The ticket lists the name under test, so the expected code is about the name and not about
  // access.
  EXPECT_HR(E_INVALIDARG, Checkin(Ticket({GetParam().logicalName, "outside"})));

  EXPECT_THAT(Contents(storeDir), IsEmpty());
  EXPECT_THAT(Contents(staging / KRO_ZUB_LF_MARKER), IsEmpty());
  EXPECT_TRUE(fs::exists(_dir.path() / "outside.bin"));
  EXPECT_FALSE(LastError().empty());
}

// The labels become part of the test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Infos, LargeFileBadInfoTest,
    ::testing::Values(BadInfoCase{"ClimbsOut", "..\\..\\outside.bin", "outside"},
                      BadInfoCase{"ClimbsOutMidway", "sub/../../../outside.bin", "outside"},
                      BadInfoCase{"Absolute", "/etc/hostname", "outside"},
                      BadInfoCase{"WindowsDrive", "C:\\a.bin", "outside"},
                      BadInfoCase{"EmptyFileName", "", "outside"},
                      BadInfoCase{"LogicalNameWithSlash", "a.bin", "x/outside"},
                      BadInfoCase{"LogicalNameWithBackslash", "a.bin", "x\\outside"},
                      BadInfoCase{"LogicalNameDotDot", "a.bin", ".."},
                      BadInfoCase{"EmptyLogicalName", "a.bin", ""}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(LargeFileTest, MissingTargetDirectoryOrStagingRootFailsTheCall) {
  WriteWork("proj/a.bin", "data");
  Add("proj/a.bin", "a_large");

  // targetDirectory still has its empty initial value here; the calls below set it so that the
  // staging root becomes the reason for failure.
  EXPECT_HR(E_INVALIDARG, Checkin(Ticket({"a_large"})));  // no target directory
  EXPECT_THAT(LastError(), HasSubstr("target directory"));

  targetDirectory = work.string();
  EXPECT_HR(E_INVALIDARG, Checkin(Ticket({"a_large"}), "", KRO_ZUB_LF_MARKER));
  EXPECT_TRUE(FAILED(
      Checkin(Ticket({"a_large"}), (_dir.path() / "no-such-root").string(), KRO_ZUB_LF_MARKER)));
  EXPECT_THAT(LastError(), HasSubstr("no-such-root"));
  EXPECT_FALSE(Stored("a_large"));
  // The call must not create a missing staging root on its own.
  EXPECT_FALSE(fs::exists(_dir.path() / "no-such-root"));
}

}  // namespace
