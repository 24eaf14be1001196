// What is particular to the local directory store: its action URLs, its layout, its
// records beside the streams (the truth, crash-safe), moves across file systems,
// permissions, and full or read-only disks.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "KROZUBLocalStoreBackend.h"
#include "KROZUBLocalStreamMeta.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Entries;
using kro_store_test::Md5Of;
using kro_store_test::ScopedTmpfs;

// One action URL and the answer FromActionUrl must give for it. Refused rows carry an empty
// directory, which is not compared.
struct UrlCase {
  const char* url;
  HRESULT expected;
  const char* directory;  // when accepted
};

class LocalStoreUrls : public testing::TestWithParam<UrlCase> {};

// A refused URL must also leave the caller's pointer null. The downcast to read Directory() relies
// on FromActionUrl making a KROZUBLocalStoreBackend, and the asserts before it stop the test
// before a null pointer is dereferenced.
TEST_P(LocalStoreUrls, OnlyAbsoluteFileUrlsWithoutParentStepsAreServed) {
  std::unique_ptr<KROZUBStoreBackend> backend;
  ASSERT_HR(GetParam().expected,
            KROZUBLocalStoreBackend::FromActionUrl(KROUnicodeString(GetParam().url), backend));
  if (GetParam().expected == S_OK) {
    ASSERT_NE(nullptr, backend);
    EXPECT_EQ(GetParam().directory, static_cast<KROZUBLocalStoreBackend&>(*backend).Directory());
  } else {
    EXPECT_EQ(nullptr, backend);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, LocalStoreUrls,
    testing::Values(UrlCase{"file:///srv/main", S_OK, "/srv/main"},
                    UrlCase{"file:///srv/main//", S_OK, "/srv/main"},
                    UrlCase{"file:///srv/my store/x..y", S_OK, "/srv/my store/x..y"},
                    UrlCase{"file:///", S_OK, "/"}, UrlCase{"file:relative/dir", E_INVALIDARG, ""},
                    UrlCase{"file:/single/slash", E_INVALIDARG, ""},
                    UrlCase{"file://host/share", E_INVALIDARG, ""},
                    UrlCase{"file://", E_INVALIDARG, ""},
                    UrlCase{"file:///srv/../etc", E_INVALIDARG, ""},
                    UrlCase{"file:///srv/..", E_INVALIDARG, ""},
                    UrlCase{"http://server/store", E_INVALIDARG, ""},
                    UrlCase{"", E_INVALIDARG, ""}));

// The members depend on their order: dir is built from root, and backend from dir. The directory
// itself is made in the constructor body, so the backend is constructed before its directory
// exists.
struct LocalStore : testing::Test {
  kro_test::TempDir root;
  std::filesystem::path dir = root.path() / "deep" / "store";
  KROZUBLocalStoreBackend backend{dir.string()};

  LocalStore() { std::filesystem::create_directories(dir); }  // made by the store's owner
  // Stores a stream through the full sequence of BeginPut, Write and Commit, declaring the true
  // size and MD5 of the bytes. The first failing step ends it and its HRESULT is returned, so
  // callers can assert on the whole store at once.
  HRESULT Put(const std::string& name, const std::string& bytes) {
    std::unique_ptr<KROZUBStreamWriter> writer;
    HRESULT hr = backend.BeginPut(KROUnicodeString(name), writer);
    if (SUCCEEDED(hr)) hr = writer->Write(bytes.data(), bytes.size());
    if (SUCCEEDED(hr)) hr = writer->Commit({bytes.size(), Md5Of(bytes)});
    return hr;
  }
  // A failing Stat is recorded as a test failure but does not stop the test; the caller then gets
  // the info as it stood after that failure.
  KROZUBStreamInfo StatOf(const std::string& name) {
    KROZUBStreamInfo info;
    EXPECT_HR(S_OK, backend.Stat(KROUnicodeString(name), info));
    return info;
  }
  // The info a reader of the stream reports, or the failure of Get.
  HRESULT ReadInfo(const std::string& name, KROZUBStreamInfo& info) {
    std::unique_ptr<KROZUBStreamReader> reader;
    const HRESULT hr = backend.Get(KROUnicodeString(name), reader);
    // The reader is touched only after Get succeeds; on failure the caller's info keeps its
    // earlier value.
    if (SUCCEEDED(hr)) info = reader->Info();
    return hr;
  }
  std::filesystem::path Record(const std::string& name) { return dir / ".meta" / (name + ".json"); }
  static mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(0, ::stat(path.c_str(), &status)) << path;
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so comparing with 0600 also catches a stray special bit.
    return status.st_mode & 07777;
  }
  // A rename within one file system keeps the inode, so a number taken from a temporary file still
  // identifies it once it has its final name.
  static std::uint64_t InodeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(0, ::stat(path.c_str(), &status)) << path;
    return static_cast<std::uint64_t>(status.st_ino);
  }
};

// Sets the process's umask for the scope.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to the
  // whole process, so files made by other threads during the scope are affected too.
  explicit ScopedUmask(mode_t mask) : _old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(_old); }
  // A copy would restore the old mask a second time, possibly in the middle of another scope.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t _old;
};

TEST_F(LocalStore, StreamsAreFilesOfTheirNameWithARecordBeside) {
  EXPECT_TRUE(Entries(dir).empty()) << "nothing is made before the first write";
  KROZUBStreamInfo info;
  EXPECT_HR(STG_E_FILENOTFOUND, backend.Stat(KROUnicodeString("a"), info));

  const std::string bytes = Bytes(3000, 1);
  ASSERT_HR(S_OK, Put("a.pdf_0f", bytes));
  // Comparing the exact set also shows that no temporary file outlives the commit.
  EXPECT_EQ((std::set<std::string>{".meta", "a.pdf_0f"}), Entries(dir));
  std::ifstream file(dir / "a.pdf_0f", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == bytes);
  EXPECT_EQ((dir / "a.pdf_0f").string(), backend.LocalPath(KROUnicodeString("a.pdf_0f")).str());

  std::ifstream recordFile(Record("a.pdf_0f"));
  const nlohmann::json record = nlohmann::json::parse(recordFile);
  EXPECT_EQ(3000u, record.at("size").get<std::uint64_t>());
  EXPECT_EQ(Md5Of(bytes).ToHex(), record.at("md5").get<std::string>());
}

// Whatever the umask, what the store writes is its owner's alone, however it came in.
TEST_F(LocalStore, StreamsRecordsAndTheirFolderArePrivateToTheOwner) {
  // With a umask of 0 the process removes no permission bits, so the 0600 and 0700 expected below
  // must come from the store itself. It is set before the first Put, which makes the .meta folder.
  ScopedUmask everyone(0);
  ScopedTmpfs other("size=1m");
  ASSERT_HR(S_OK, Put("written", "bytes"));
  std::unique_ptr<KROZUBStoreBatch> batch;
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend.BeginBatch(batch));
  ASSERT_HR(S_OK, batch->BeginPut(KROUnicodeString("batched"), writer));
  ASSERT_HR(S_OK, writer->Write("more", 4));
  // The writer is committed first and the batch after it; the batched stream's modes are checked
  // only once both are done.
  ASSERT_HR(S_OK, writer->Commit({4, Md5Of("more")}));
  std::vector<KROZUBBatchResult> results;
  ASSERT_HR(S_OK, batch->Commit(results));
  std::vector<std::string> names = {"written", "batched", "adopted"};
  const auto staged = root.path() / "staged";
  std::ofstream(staged) << "abc";
  ::chmod(staged.c_str(), 0666);
  // The staged file was opened up to 0666, so adoption has to narrow its mode, not merely keep it.
  // Only the size, 3 for "abc", is given; the digest is left at its default.
  ASSERT_HR(S_OK, backend.AdoptFile(KROUnicodeString("adopted"), root.path().string(), "staged",
                                    {3, {}}));
  // Adoption from another file system is checked only when the tmpfs could be mounted; otherwise
  // "copied" is not added to the names and the rest of the test still counts.
  if (other.Mounted()) {
    const auto across = other.path() / "staged";
    std::ofstream(across) << "abc";
    ::chmod(across.c_str(), 0666);
    ASSERT_HR(S_OK, backend.AdoptFile(KROUnicodeString("copied"), other.path().string(), "staged",
                                      {3, {}}));
    names.push_back("copied");
  }
  EXPECT_EQ(0700, ModeOf(dir / ".meta"));
  for (const std::string& name : names) {
    EXPECT_EQ(0600, ModeOf(dir / name)) << name;
    EXPECT_EQ(0600, ModeOf(Record(name))) << name;
  }
}

// The size and MD5 recorded when a stream was stored are the truth: a file changed behind
// the store's back (a flipped byte, then touched) is not described from its new bytes,
// and the record is never rewritten.
TEST_F(LocalStore, TheRecordIsTheTruthAndIsNeverRewrittenFromTheBytes) {
  const std::string bytes = Bytes(4000, 1);
  ASSERT_HR(S_OK, Put("s", bytes));
  const std::string record = kro_test::ReadFile(Record("s"));
  {
    // Opening for both reading and writing does not truncate the file, so exactly one byte changes
    // and the length stays 4000. The XOR with 1 guarantees that the new byte differs from the old.
    std::fstream file(dir / "s", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put(static_cast<char>(bytes[100] ^ 0x01));
  }
  // An hour ahead makes the file clearly newer than its record, which would tempt any refresh
  // based on modification times.
  std::filesystem::last_write_time(
      dir / "s", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));

  KROZUBStreamInfo info;
  EXPECT_TRUE(StatOf("s").md5 == Md5Of(bytes));
  ASSERT_HR(S_OK, ReadInfo("s", info)) << "same length: only the checksum control can tell";
  EXPECT_TRUE(info.md5 == Md5Of(bytes));
  EXPECT_EQ(4000u, info.size);
  EXPECT_EQ(record, kro_test::ReadFile(Record("s")));

  std::filesystem::resize_file(dir / "s", 3999);
  EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, ReadInfo("s", info)) << "another length than recorded";
  EXPECT_EQ(4000u, StatOf("s").size) << "still described as recorded";
  EXPECT_EQ(record, kro_test::ReadFile(Record("s")));

  // The unnamed stream closes at the end of the statement, so the broken record is on file before
  // Stat reads it.
  std::ofstream(Record("s")) << "{not json";
  EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, backend.Stat(KROUnicodeString("s"), info));
  std::filesystem::remove(Record("s"));
  EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, backend.Stat(KROUnicodeString("s"), info))
      << "a lost record is not made again";
  EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, ReadInfo("s", info));
  EXPECT_FALSE(std::filesystem::exists(Record("s")));
}

// A crash while a stream is stored again stops between writing the new version's record
// (pending, keyed to the new file's inode), renaming the file into place and renaming
// the record over the old one. Each state is built here as the crash leaves it.
struct CrashCase {
  const char* name;
  bool firstVersion;  // no older version of the stream was stored
  bool fileRenamed;   // the new file got the name
  bool recordRenamed;
};

// LocalStore already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LocalStoreCrash : public LocalStore, public testing::WithParamInterface<CrashCase> {};

TEST_P(LocalStoreCrash, EachFileIsDescribedByItsOwnRecord) {
  const CrashCase& c = GetParam();
  const std::string old = Bytes(4000, 1), current = Bytes(5000, 2);
  if (!c.firstVersion) {
    ASSERT_HR(S_OK, Put("s", old));
  }
  // In the first-version cases no Put has run, so the records folder does not exist yet; where it
  // does, this call changes nothing.
  std::filesystem::create_directories(dir / ".meta");
  const auto temporary = dir / ".tmp-crash";
  std::ofstream(temporary, std::ios::binary) << current;
  // Taken before any rename. The pending record is named "s.json~<inode>", and the file keeps that
  // inode when it becomes "s", which is how the two are matched afterwards.
  const std::uint64_t inode = InodeOf(temporary);
  const KROZUBLocalStreamMeta records(dir.string());
  ASSERT_HR(S_OK, records.WritePending("s", inode, {current.size(), Md5Of(current)}, true));
  if (c.fileRenamed) std::filesystem::rename(temporary, dir / "s");
  if (c.recordRenamed)
    std::filesystem::rename(Record("s").string() + "~" + std::to_string(inode), Record("s"));

  KROZUBStreamInfo info;
  // Once the file has its name the new version must be read, whether its record is still pending
  // or already in place. In the first-version case there is no "s.json" at all, so the pending
  // record alone has to describe it.
  if (c.fileRenamed) {
    ASSERT_HR(S_OK, ReadInfo("s", info));
    EXPECT_TRUE(info.md5 == Md5Of(current));
    EXPECT_EQ(current.size(), info.size);
  } else if (c.firstVersion) {
    EXPECT_HR(STG_E_FILENOTFOUND, ReadInfo("s", info)) << "a record with no file is no stream";
  } else {
    // The old file still holds the name, so the pending record, keyed to another inode, must not
    // be taken for it.
    ASSERT_HR(S_OK, ReadInfo("s", info));
    EXPECT_TRUE(info.md5 == Md5Of(old));
  }

  // Storing again settles whatever the crash left, and leaves one record.
  std::filesystem::remove(temporary);
  const std::string next = Bytes(300, 3);
  ASSERT_HR(S_OK, Put("s", next));
  ASSERT_HR(S_OK, ReadInfo("s", info));
  EXPECT_TRUE(info.md5 == Md5Of(next));
  const std::set<std::string> left = Entries(dir / ".meta");
  EXPECT_EQ(1u, left.count("s.json"));
  // Nothing is claimed about the pending record of a file that never got the name, since the new
  // Put did not replace that file.
  if (c.fileRenamed) {
    EXPECT_EQ(0u, left.count("s.json~" + std::to_string(inode)))
        << "the replaced file's record goes";
  }
}

// The record is renamed last, so recordRenamed is true only where fileRenamed is.
INSTANTIATE_TEST_SUITE_P(
    Windows, LocalStoreCrash,
    testing::Values(CrashCase{"RecordPendingFileNotRenamed", false, false, false},
                    CrashCase{"FileRenamedRecordPending", false, true, false},
                    CrashCase{"BothRenamed", false, true, true},
                    CrashCase{"FirstVersionRecordWithNoFile", true, false, false},
                    CrashCase{"FirstVersionFileRenamedRecordPending", true, true, false}),
    [](const testing::TestParamInfo<CrashCase>& p) { return p.param.name; });

// Uses "t" as a valid link target, so the first case shows that a link is refused even when it
// leads to a proper stream.
TEST_F(LocalStore, ANameThatIsNoPlainFileIsDescribedAsItIsRead) {
  ASSERT_HR(S_OK, Put("t", Bytes(10, 1)));
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& dir);
  };
  const Case cases[] = {
      {"a link to a stream",
       [](const std::filesystem::path& d) { std::filesystem::create_symlink(d / "t", d / "s"); }},
      {"a dangling link",
       [](const std::filesystem::path& d) { std::filesystem::create_symlink(d / "no", d / "s"); }},
      {"a folder",
       [](const std::filesystem::path& d) { std::filesystem::create_directory(d / "s"); }},
  };
  for (const Case& c : cases) {
    // remove_all deletes a link itself and not its target, so "t" survives between cases. On the
    // first pass there is nothing to remove, which is no error.
    std::filesystem::remove_all(dir / "s");
    c.make(dir);
    KROZUBStreamInfo info;
    const HRESULT described = backend.Stat(KROUnicodeString("s"), info);
    EXPECT_TRUE(FAILED(described)) << c.what;
    EXPECT_HR(ReadInfo("s", info), described) << c.what << ": Stat answers as Get does";
  }
}

TEST_F(LocalStore, AStatWhileTheStreamIsStoredAgainDescribesOneVersionWhole) {
  const std::string a = Bytes(1000, 1), b = Bytes(2000, 2);
  ASSERT_HR(S_OK, Put("s", a));
  std::atomic<bool> done{false};
  // A plain variable is enough: only the writer thread touches it until join, and the main thread
  // reads it after that.
  HRESULT stored = S_OK;
  std::thread writer([&] {
    // Even rounds store b and odd rounds a, so the first of the 60 replaces a with b and the last,
    // i = 59, leaves a in place.
    for (int i = 0; i < 60 && SUCCEEDED(stored); ++i) stored = Put("s", i % 2 ? a : b);
    done = true;
  });
  for (bool last = false; !last;) {
    // The flag is read before Stat, not after. If it is already true, every Put has ended, so this
    // last Stat must see the final version.
    last = done;  // one more look after the last version is in place
    KROZUBStreamInfo info;
    const HRESULT hr = backend.Stat(KROUnicodeString("s"), info);
    EXPECT_HR(S_OK, hr);
    if (FAILED(hr)) break;  // the writer is still joined
    // The versions differ in both size and MD5, so a size of 1000 with the MD5 of b, or the
    // reverse, reveals a mix of two versions.
    EXPECT_TRUE((info.size == a.size() && info.md5 == Md5Of(a)) ||
                (info.size == b.size() && info.md5 == Md5Of(b)))
        << "size " << info.size << " with the MD5 of another version";
  }
  writer.join();
  EXPECT_HR(S_OK, stored);
  EXPECT_TRUE(StatOf("s").md5 == Md5Of(a)) << "the last version stored";
}

TEST_F(LocalStore, AFileMovedInFromAnotherFileSystemIsCopiedWhole) {
  ScopedTmpfs other("size=4m");
  KRO_REQUIRE_TMPFS(other);
  const std::string bytes = Bytes(1500000, 7);
  // Run with and without a digest given by the caller. In both runs Stat must report the MD5 of
  // the bytes, so when only the default is passed the store has to work it out itself.
  for (const bool digestKnown : {false, true}) {
    const auto source = other.path() / "staged.bin";
    std::ofstream(source, std::ios::binary) << bytes;
    const std::string name = digestKnown ? "known" : "unknown";
    ASSERT_HR(S_OK, backend.AdoptFile(
                        KROUnicodeString(name), other.path().string(), "staged.bin",
                        {bytes.size(), digestKnown ? Md5Of(bytes) : KROMD5::DEFAULT_KROMD5}));
    // Adoption is a move even where a rename cannot work: the source must be gone after the copy.
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_TRUE(StatOf(name).md5 == Md5Of(bytes));
    std::ifstream file(dir / name, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == bytes);
  }
  EXPECT_EQ((std::set<std::string>{".meta", "known", "unknown"}), Entries(dir));
}

TEST_F(LocalStore, WithoutItsRecordsOldStreamsAreDamagedAndNewOnesAreStored) {
  ASSERT_HR(S_OK, Put("x", "previous"));
  ASSERT_HR(S_OK, Put("y", "kept"));
  std::filesystem::remove_all(dir / ".meta");
  KROZUBStreamInfo info;
  EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, backend.Stat(KROUnicodeString("y"), info))
      << "no record, no truth";
  const std::string bytes = Bytes(1000, 7);
  // Storing over a stream whose record is lost succeeds and brings back the .meta folder, while
  // the file of "y" stays where it was.
  ASSERT_HR(S_OK, Put("x", bytes));
  EXPECT_TRUE(StatOf("x").md5 == Md5Of(bytes));
  EXPECT_EQ(1000u, StatOf("x").size);
  EXPECT_EQ((std::set<std::string>{".meta", "x", "y"}), Entries(dir));
}

// A store on a 64 KiB file system of its own. The disk is declared first because dir and backend
// are built from its path, and the store directory is made only when the mount worked.
struct SmallDisk : testing::Test {
  ScopedTmpfs disk{"size=64k"};
  std::filesystem::path dir = disk.path() / "store";
  KROZUBLocalStoreBackend backend{dir.string()};

  SmallDisk() {
    if (disk.Mounted()) std::filesystem::create_directories(dir);
  }
};

TEST_F(SmallDisk, AFullDiskFailsTheWriteAndKeepsThePreviousStream) {
  KRO_REQUIRE_TMPFS(disk);
  // 256 KiB is four times the whole disk, so the second version cannot fit however little the
  // first one takes.
  const std::string small = Bytes(1000, 1), big = Bytes(256 * 1024, 2);
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend.BeginPut(KROUnicodeString("s"), writer));
  ASSERT_HR(S_OK, writer->Write(small.data(), small.size()));
  ASSERT_HR(S_OK, writer->Commit({small.size(), Md5Of(small)}));

  ASSERT_HR(S_OK, backend.BeginPut(KROUnicodeString("s"), writer));
  HRESULT hr = S_OK;
  // Written in 16 chunks of 16 KiB so that the disk fills partway; four chunks alone equal its
  // full size. The loop stops at the first failure and keeps that HRESULT.
  for (std::size_t at = 0; at < big.size() && SUCCEEDED(hr); at += 16384) {
    hr = writer->Write(big.data() + at, 16384);
  }
  // The shortage may show in a Write or only in Commit; the test accepts either place but demands
  // the same error.
  if (SUCCEEDED(hr)) hr = writer->Commit({big.size(), Md5Of(big)});
  EXPECT_HR(STG_E_MEDIUMFULL, hr);
  // The unfinished writer is destroyed before the folder is listed, so the exact set below shows
  // that its partial data is gone and the first version remains.
  writer.reset();
  EXPECT_EQ((std::set<std::string>{".meta", "s"}), Entries(dir));
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend.Stat(KROUnicodeString("s"), info));
  EXPECT_TRUE(info.md5 == Md5Of(small));
}

TEST_F(SmallDisk, AReadOnlyDiskRefusesWritesAndStillServesReads) {
  KRO_REQUIRE_TMPFS(disk);
  const std::string bytes = Bytes(1000, 1);
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend.BeginPut(KROUnicodeString("s"), writer));
  ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
  ASSERT_HR(S_OK, writer->Commit({bytes.size(), Md5Of(bytes)}));
  // The stream is committed before the remount, so there is something to read once writes are
  // refused.
  ASSERT_TRUE(disk.RemountReadOnly());

  EXPECT_HR(STG_E_ACCESSDENIED, backend.BeginPut(KROUnicodeString("t"), writer));
  // The variable still held the committed writer, so null here shows that a failed BeginPut clears
  // the caller's pointer.
  EXPECT_EQ(nullptr, writer);
  // This directory was never made. The store must report it as missing, even on a read-only disk,
  // and not as access denied.
  KROZUBLocalStoreBackend fresh((disk.path() / "never").string());
  EXPECT_HR(KRO_E_ZUB_STORE_MISSING, fresh.BeginPut(KROUnicodeString("t"), writer));
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend.Stat(KROUnicodeString("s"), info));
  EXPECT_TRUE(info.md5 == Md5Of(bytes));
}

}  // namespace
