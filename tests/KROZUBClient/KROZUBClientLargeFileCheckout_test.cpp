// KROZUBClientLargeFile::CheckoutLargeFile: stored streams moved through the staging
// roots to their target files, on one file system and across file systems.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "KROZUBCheckoutTestSupport.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBRecordingMonitor.h"

namespace {

using namespace kro_checkout_test;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class LargeFileCheckoutTest : public ::testing::Test, public StoreFixture {
 protected:
  LargeFileCheckoutTest() {
    staging = Root() / "staging";
    work = Root() / "work";
    fs::create_directories(staging);
  }
  ~LargeFileCheckoutTest() override {
    for (KROZUBLFFileInfo* info : _infos) delete info;
  }

  void Add(const std::string& fileName, const std::string& logicalName) {
    _infos.push_back(new KROZUBLFFileInfo(fileName, "CATPart", logicalName));
    files.Append(_infos.back());
  }
  std::vector<KROUnicodeString> Names() const {
    std::vector<KROUnicodeString> names;
    for (const KROZUBLFFileInfo* info : _infos) names.push_back(info->_logicalFileName);
    return names;
  }

  HRESULT Checkout(const KROUnicodeString& ticket, const fs::path& target,
                   const fs::path& stagingRoot, KROIZUBClientMonitor* monitor = nullptr) {
    KROHashDico options(10);
    KROZUBLFStagingInfo info(stagingRoot.string(), stagingRoot.string());
    unsigned char flag = 1;
    KROUnicodeString output, temp;
    return KROZUBClientLargeFile::CheckoutLargeFile(
        ticket, actionUrl, connection, options, target.string(), files, info, "vault",
        KRO_ZUB_LF_MARKER, flag, output, temp, 0, nullptr, monitor);
  }
  HRESULT Checkout() { return Checkout(Ticket(Names()), work, staging); }

  // The staging root holds nothing but the empty shared marker folder.
  void ExpectStagingClean(const fs::path& root) const {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      EXPECT_EQ(root / KRO_ZUB_LF_MARKER, entry.path()) << "left behind: " << entry.path();
    }
  }

  fs::path staging, work;
  KROListPtrKROZUBLFFileInfo files;

 private:
  std::vector<KROZUBLFFileInfo*> _infos;
};

// Whether two paths name one file (the same inode of the same file system).
bool SameInode(const fs::path& a, const fs::path& b) {
  struct stat first {
  }, second{};
  EXPECT_EQ(0, ::stat(a.c_str(), &first)) << a;
  EXPECT_EQ(0, ::stat(b.c_str(), &second)) << b;
  return first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

// On one file system: the files arrive under their names (folders created, an old file
// replaced whole), as files of their own: changing one never changes the store.
TEST_F(LargeFileCheckoutTest, SameFileSystemDeliversIndependentFiles) {
  const std::string part = kro_store_test::Bytes(3 * kChunk + 1, 5);
  const std::string empty;
  Put("lf_part", part);
  Put("lf_empty", empty);
  fs::create_directories(work / "proj");
  std::ofstream(work / "proj" / "a.CATPart") << "an older version";
  Add("proj\\a.CATPart", "lf_part");
  Add("deep/er/empty.bin", "lf_empty");

  ASSERT_HR(S_OK, Checkout());

  EXPECT_EQ(part, kro_test::ReadFile(work / "proj" / "a.CATPart"));
  EXPECT_TRUE(fs::exists(work / "deep" / "er" / "empty.bin"));
  EXPECT_EQ(0u, fs::file_size(work / "deep" / "er" / "empty.bin"));
  EXPECT_FALSE(SameInode(storeDir / "lf_part", work / "proj" / "a.CATPart"));
  EXPECT_EQ(1u, fs::hard_link_count(storeDir / "lf_part"));
  std::ofstream(work / "proj" / "a.CATPart", std::ios::binary | std::ios::in) << "edited in place";
  EXPECT_EQ(part, kro_test::ReadFile(storeDir / "lf_part"));
  ExpectStagingClean(staging);
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("partial")));
  }
}

// Targets on another file system (a tmpfs) are copied; the store on another file system
// than the staging root is copied into the staging folder and moved on by rename.
TEST_F(LargeFileCheckoutTest, OtherFileSystemsAreCrossedByCopy) {
  kro_store_test::ScopedTmpfs target("size=16m");
  KRO_REQUIRE_TMPFS(target);
  const std::string part = kro_store_test::Bytes(2 * kChunk + 3, 6);
  Put("lf_part", part);
  Add("sub/a.bin", "lf_part");
  ASSERT_HR(S_OK, Checkout(Ticket(Names()), target.path(), staging));
  EXPECT_EQ(part, kro_test::ReadFile(target.path() / "sub" / "a.bin"));
  ExpectStagingClean(staging);

  kro_store_test::ScopedTmpfs otherStaging("size=16m");
  ASSERT_TRUE(otherStaging.Mounted());
  ASSERT_HR(S_OK, Checkout(Ticket(Names()), work, otherStaging.path()));
  EXPECT_EQ(part, kro_test::ReadFile(work / "sub" / "a.bin"));
  ExpectStagingClean(otherStaging.path());
  EXPECT_EQ(part, kro_test::ReadFile(storeDir / "lf_part"));
}

// Stored bytes that no longer match the store's record are never delivered: the staged
// copy is checked against the recorded size and MD5.
TEST_F(LargeFileCheckoutTest, DamagedStoredBytesAreRefused) {
  const std::string part = kro_store_test::Bytes(2 * kChunk + 9, 8);
  Put("lf_part", part);
  struct stat before {};
  ASSERT_EQ(0, ::stat((storeDir / "lf_part").c_str(), &before));
  std::fstream(storeDir / "lf_part", std::ios::binary | std::ios::in | std::ios::out) << "damage";
  // Same size and time: only the bytes tell.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, (storeDir / "lf_part").c_str(), times, 0));
  Add("a.bin", "lf_part");

  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, Checkout());

  EXPECT_FALSE(fs::exists(work / "a.bin"));
  EXPECT_THAT(LastError(), AllOf(HasSubstr("lf_part"), HasSubstr("MD5")));
  ExpectStagingClean(staging);
}

// A target file system too small for the file fails the file: nothing half-written
// under its name, nothing left behind.
TEST_F(LargeFileCheckoutTest, FullTargetLeavesNoPartialFile) {
  kro_store_test::ScopedTmpfs target("size=1m");
  KRO_REQUIRE_TMPFS(target);
  Put("lf_big", kro_store_test::Bytes(2 * kChunk, 7));
  Add("big.bin", "lf_big");
  EXPECT_HR(STG_E_MEDIUMFULL, Checkout(Ticket(Names()), target.path(), staging));
  EXPECT_THAT(kro_store_test::Entries(target.path()), IsEmpty());
  EXPECT_THAT(LastError(), HasSubstr("big.bin"));
  ExpectStagingClean(staging);
}

// A failed file does not stop the others; the first failure's code is returned.
TEST_F(LargeFileCheckoutTest, MissingStreamFailsAloneAndTheOthersArrive) {
  Put("lf_there", "here I am");
  Add("missing.bin", "lf_missing");
  Add("there.bin", "lf_there");
  EXPECT_HR(STG_E_FILENOTFOUND, Checkout());
  EXPECT_FALSE(fs::exists(work / "missing.bin"));
  EXPECT_EQ("here I am", kro_test::ReadFile(work / "there.bin"));
  EXPECT_THAT(LastError(), HasSubstr("lf_missing"));
  ExpectStagingClean(staging);
}

// The monitor hears each file once it is staged and its bytes once it is placed, and
// the failure of each file that does not arrive; the run ends however it went.
TEST_F(LargeFileCheckoutTest, MonitorHearsEachFileAndEachFailure) {
  Put("lf_there", "here I am");
  Add("missing.bin", "lf_missing");
  Add("there.bin", "lf_there");
  Add("../out.bin", "lf_out");
  kro_client_test::RecordingMonitor monitor;
  EXPECT_TRUE(FAILED(Checkout(Ticket(Names()), work, staging, &monitor)));
  EXPECT_THAT(monitor.events,
              ElementsAre("Start(0,3)", "PushError(lf_out)", "PushError(lf_missing)",
                          "StartFile(lf_there,9)", "UpdateStatus(9)", "EndFile", "End"));
  ASSERT_EQ(2u, monitor.errors.size());
  EXPECT_THAT(monitor.errors[1], HasSubstr("lf_missing"));

  kro_client_test::RecordingMonitor refused;
  EXPECT_HR(E_INVALIDARG, Checkout(Ticket(Names()), "", staging, &refused));
  EXPECT_THAT(refused.events, ElementsAre("Start(0,3)", "End"));
}

// The ticket is checked by the store: a check-in ticket or a forged one gets nothing.
TEST_F(LargeFileCheckoutTest, RefusedTicketPlacesNothing) {
  Put("lf_part", "secret bytes");
  Add("a.bin", "lf_part");
  EXPECT_HR(E_ACCESSDENIED, Checkout(Ticket(Names(), KROZUBOperation::Checkin), work, staging));
  EXPECT_HR(E_ACCESSDENIED,
            Checkout(Ticket(Names(), KROZUBOperation::Checkout, "forged"), work, staging));
  EXPECT_FALSE(fs::exists(work / "a.bin"));
  ExpectStagingClean(staging);
}

struct BadInfo {
  const char* fileName;
  const char* logicalName;
};
class LargeFileCheckoutBadInfoTest : public LargeFileCheckoutTest,
                                     public ::testing::WithParamInterface<BadInfo> {};

// Names that would leave the target directory or the staging folder are refused
// before anything is touched.
TEST_P(LargeFileCheckoutBadInfoTest, IsRefusedBeforeAnythingIsTouched) {
  Put("lf_part", "bytes");
  Add(GetParam().fileName, GetParam().logicalName);
  EXPECT_HR(E_INVALIDARG, Checkout(Ticket({"lf_part", GetParam().logicalName}), work, staging));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_THAT(kro_store_test::Entries(staging), IsEmpty());
  EXPECT_THAT(LastError(), HasSubstr("refused"));
}

INSTANTIATE_TEST_SUITE_P(Names, LargeFileCheckoutBadInfoTest,
                         ::testing::Values(BadInfo{"/etc/passwd", "lf_part"},
                                           BadInfo{"..\\up.bin", "lf_part"},
                                           BadInfo{"a/../../up.bin", "lf_part"},
                                           BadInfo{"C:\\x.bin", "lf_part"}, BadInfo{"", "lf_part"},
                                           BadInfo{"a.bin", "x/lf_part"}, BadInfo{"a.bin", ".."},
                                           BadInfo{"a.bin", ""}));

TEST_F(LargeFileCheckoutTest, OnlyTheFixedMarkerIsAccepted) {
  Put("lf_part", "bytes");
  Add("a.bin", "lf_part");
  KROHashDico options(10);
  KROZUBLFStagingInfo info(staging.string(), staging.string());
  unsigned char flag = 1;
  KROUnicodeString output, temp;
  EXPECT_HR(E_INVALIDARG, KROZUBClientLargeFile::CheckoutLargeFile(
                              Ticket(Names()), actionUrl, connection, options, work.string(), files,
                              info, "vault", "xxxx", flag, output, temp, 0, nullptr));
  EXPECT_FALSE(fs::exists(work / "a.bin"));
}

}  // namespace
