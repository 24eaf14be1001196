// The lock bytes of a vault URL, reached only through the component's OpenConnection:
// writing and reading streams of a real local store, the delayed read-write open, the
// states of the object, and the failures of the temporary folder.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "KROTempName.h"
#include "KROVVSUrlAndStreamManager.h"
#include "LockBytesTestSupport.h"

// posix_spawn takes the child's environment as an argument. Passing environ hands over the current
// one, which includes the KROTemp set just before the spawn.
extern char** environ;

namespace {

using namespace lock_bytes_test;

// Each test gets a fresh fixture, so no stream or temporary file passes from one test to the next.
// The members are built in the order written, and that order matters: krotemp needs the path of
// temp, and url needs the sandbox.
class LockBytesTest : public testing::Test {
 protected:
  // "KROTemp" of a folder of the test's own, so that no other test's temporary files
  // can stand in for a download.
  TempDir temp;
  ScopedEnv krotemp{"KROTemp", temp.str()};
  StoreSandbox sandbox{{{"EastStore"}}};
  Component component;
  KROVVSUrl url = sandbox.TargetIn("EastStore", "bin", "doc");
  // Three whole chunks and 1234 bytes more, so a copy that stops after one chunk or drops the last
  // partial one shows up as a difference.
  const std::string bytes = Pattern(3 * kChunk + 1234, 7);

  // The path is worked out from the fixture's own folder and not from the environment, so it stays
  // the same when a test points KROTemp elsewhere.
  fs::path TmpFile() const { return TemporaryFile(url, temp.path()); }
};

TEST_F(LockBytesTest, AWrittenStreamIsUploadedAtCloseAndReadsBackByteForByte) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));
  // The lock bytes never deletes its temporary file; the read must not rely on it.
  ASSERT_TRUE(fs::exists(TmpFile()));
  fs::remove(TmpFile());
  std::string read;
  ASSERT_HR(S_OK, ReadStream(component, url, read));
  // The strings are compared inside EXPECT_TRUE so that a failure prints a byte count and not the
  // whole binary content.
  EXPECT_TRUE(read == bytes) << read.size() << " bytes read";
}

TEST_F(LockBytesTest, ANewProcessReadsWhatThisOneWrote) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  // The reader has a temporary folder of its own: it can only get the bytes from the
  // store.
  TempDir readerTemp;
  // Set before the spawn, because the child gets a copy of the environment as it is at that
  // moment. Changing KROTemp later would not reach it.
  ScopedEnv readerKroTemp("KROTemp", readerTemp.str());
  // The output lies beside zubilb2 and not in it, so that it cannot disturb the check below that
  // the reader's zubilb2 is empty.
  const std::string output = (readerTemp.path() / "out.bin").string();
  const std::string urlText = Text(url);
  // The array holds bare pointers: urlText and output must live until the spawn, and the closing
  // nullptr marks the end of the arguments.
  const char* argv[] = {LOCK_BYTES_READER, urlText.c_str(), output.c_str(), nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself, so 0 is success. The const_cast only fits the C
  // signature.
  ASSERT_EQ(0, ::posix_spawn(&child, LOCK_BYTES_READER, nullptr, nullptr, const_cast<char**>(argv),
                             environ));
  int status = 0;
  // Waiting also makes sure that the output file is complete before it is read, and that no zombie
  // process is left.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // The exit code has a meaning only after a normal exit. A reader killed by a signal fails here
  // and is not taken for one that returned a status.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(ReadWholeFile(output) == bytes);
  // A download is a copy of the reader's own, gone when it is done with it.
  EXPECT_TRUE(fs::is_empty(readerTemp.path() / "zubilb2"));
}

// Host code that knows only the vault framework: URL text in, lock bytes out; a new
// process reads the stream back the same way.
TEST_F(LockBytesTest, ThroughTheFrameworkOnlyAStreamWrittenHereIsReadInANewProcess) {
  // The URL goes through its text form and back, so this also shows that the parsed URL reaches
  // the same stream as the original: the Holds check below uses url, not parsed.
  KROVVSUrl parsed;
  ASSERT_HR(S_OK, parsed.FromString(KROUnicodeString(Text(url))));
  KROVVSURLConnection connection;
  ASSERT_HR(S_OK, KROVVSUrlAndStreamManager::OpenConnection(parsed, connection, nullptr));
  KROOmxSR<KROILockBytes2> lockBytes;
  ASSERT_HR(S_OK, connection.GetILockBytes2(*lockBytes.Put()));
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, bytes));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));

  // The reader again gets an empty temporary folder, so the file that this process left in its own
  // cannot serve the read.
  TempDir readerTemp;
  ScopedEnv readerKroTemp("KROTemp", readerTemp.str());
  const std::string output = (readerTemp.path() / "out.bin").string();
  const std::string urlText = Text(url);
  const char* argv[] = {LOCK_BYTES_READER, urlText.c_str(), output.c_str(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(0, ::posix_spawn(&child, LOCK_BYTES_READER, nullptr, nullptr, const_cast<char**>(argv),
                             environ));
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(ReadWholeFile(output) == bytes);
}

TEST_F(LockBytesTest, AReadWriteOpenThatWritesFirstDownloadsNothingAndStartsEmpty) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  // Started after the first WriteStream, so that only the session under test is in the trace.
  TraceCapture trace;
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  StdoutCapture out;
  // The other arguments are given values that are not zero to show that the delayed open succeeds
  // with them too. What Open leaves in arg4 is not checked.
  std::int64_t arg4 = 42;
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_READWRITE, 3, 5, &arg4));
  // The whole output is compared: the delayed open prints this one line and nothing else.
  EXPECT_EQ("KROPLMxVVSLockBytes RW Open download or tmp ILB open delayed\n", out.Take());
  const std::string shorter = "replacement";
  ASSERT_HR(S_OK, WriteAll(*lockBytes, shorter));
  std::string read;
  ASSERT_HR(S_OK, ReadAll(*lockBytes, read));
  EXPECT_EQ(shorter, read);  // nothing of the stored stream came along
  // Looked at before Close, so that nothing the upload may trace can be taken for a download.
  EXPECT_EQ(std::string::npos, trace.Text().find("KROPLMxVVSMassiveCopy::Copy"));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  // The stored stream is now the 11 bytes of "replacement". Had the old content been kept under
  // it, the rest of the long stream would follow them.
  EXPECT_TRUE(sandbox.Holds("EastStore", url, shorter));
}

TEST_F(LockBytesTest, AReadWriteOpenThatReadsFirstDownloadsTheStream) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  // Without its temporary file, the session can get the old bytes only by downloading them.
  fs::remove(TmpFile());
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_READWRITE, 0, 0, nullptr));  // a null fourth argument
  std::string read;
  ASSERT_HR(S_OK, ReadAll(*lockBytes, read));
  EXPECT_TRUE(read == bytes);
  ULONG written = 0;
  // Writing at offset bytes.size() appends: the stream grows from 3 * kChunk + 1234 to 3 * kChunk
  // + 1238 bytes, and Close must send the downloaded part together with the new tail.
  ASSERT_HR(S_OK, lockBytes->WriteAt(bytes.size(), "tail", 4, &written));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes + "tail"));
}

TEST_F(LockBytesTest, ReadingAgainAfterANewUploadGetsTheNewBytesOnly) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  std::string read;
  ASSERT_HR(S_OK, ReadStream(component, url, read));
  ASSERT_TRUE(read == bytes);
  // A shorter stream is stored by another writer; the temporary file still holds the
  // longer one.
  const std::string newer = Pattern(kChunk / 2, 8);
  RecordingTransaction transaction;
  Request request;
  request.Add(sandbox.Source("newer", newer), url);
  RecordingObserver observer;
  // Sent by a bulk request and not through a lock bytes, so the store changes while the temporary
  // file of the URL stays as it was.
  ASSERT_HR(S_OK, request.Send(*MakeSend(&transaction), observer));
  ASSERT_HR(S_OK, ReadStream(component, url, read));
  // If the old file were overwritten without being cut, the first kChunk / 2 bytes would be new
  // and the old ones would follow, up to 3 * kChunk + 1234.
  EXPECT_TRUE(read == newer) << read.size() << " bytes read";
}

TEST_F(LockBytesTest, AFailedDownloadServesNoBytesLeftByAnEarlierUse) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  ASSERT_TRUE(fs::exists(TmpFile()));
  // Broken only now: the stream's bytes are already in the temporary file, where a careless read
  // could pick them up.
  BreakStore(sandbox, "EastStore");
  // The two modes fail at different calls. A read open downloads at once, so Open itself fails; a
  // read-write open succeeds and the failure comes with the first ReadAt, whose result then
  // replaces hr.
  for (std::uint32_t mode : {KRO_STGM_READ, KRO_STGM_READWRITE}) {
    KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
    StdoutCapture out;
    HRESULT hr = lockBytes->Open(mode, 0, 0, nullptr);
    if (mode == KRO_STGM_READWRITE) {
      ASSERT_HR(S_OK, hr);
      char buffer[16];
      ULONG read = 0;
      hr = lockBytes->ReadAt(0, buffer, sizeof buffer, &read);
      // The count must be zero as well, since a caller may look at it before the result.
      EXPECT_EQ(0u, read);
    }
    EXPECT_TRUE(FAILED(hr)) << mode;
    // The line names ReadAt in both modes, even when the download was started by Open. The blank
    // before the line break is part of it.
    EXPECT_NE(std::string::npos,
              out.Take().find("KROPLMxVVSLockBytes::ReadAt -> _downloadToTmpFile FAILED \n"));
  }
}

// A download is a copy of the object's own, named after its process: gone when the
// object is done (nothing of a `vvs cat` stays), swept by the next download once its
// process died, and moved to the URL's temporary file when it is written into.
TEST_F(LockBytesTest, ADownloadedCopyLeavesNothingAndOneOfADeadReaderIsSwept) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  const fs::path folder = temp.path() / "zubilb2";
  fs::remove(TmpFile());
  // Starts as a copy of this process's identity, and only the pid is changed to one that cannot be
  // running: with a pid_max of 32768 it becomes 32769.
  KROProcessIdentity dead = KROProcessIdentity::Self();
  dead.pid = std::stoull(ReadWholeFile("/proc/sys/kernel/pid_max")) + 1;  // never a process
  const fs::path deadReaders = folder / KROTempName::Make(".read-", dead);
  // Stands for a copy that another object of a living process is still reading. The sweep must
  // leave it alone, or it would take the file away from under that reader.
  const fs::path liveReaders = folder / KROTempName::Make(".read-");  // this process: alive
  WriteWholeFile(deadReaders, "left by a reader killed mid-download");
  WriteWholeFile(liveReaders, "another reader's, still in use");

  std::string read;
  ASSERT_HR(S_OK, ReadStream(component, url, read));
  EXPECT_TRUE(read == bytes);
  EXPECT_FALSE(fs::exists(deadReaders));
  // Compared as a set because a directory is listed in no fixed order. Equality also shows that
  // the download's own copy is gone and that a plain read made no file under the URL's temporary
  // name.
  EXPECT_EQ(std::set<fs::path>{liveReaders},
            std::set<fs::path>(fs::directory_iterator(folder), {}));

  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, ReadAll(*lockBytes, read));
  ULONG written = 0;
  // The first write into the downloaded copy is what moves it to the URL's temporary file.
  ASSERT_HR(S_OK, lockBytes->WriteAt(bytes.size(), "tail", 4, &written));
  lockBytes.Reset();  // released without Close: the written bytes stay, where they always do
  EXPECT_TRUE(ReadWholeFile(TmpFile()) == bytes + "tail");
  // The live reader's file and the URL's file are all that is left, so the copy was moved and not
  // duplicated.
  EXPECT_EQ((std::set<fs::path>{liveReaders, TmpFile()}),
            std::set<fs::path>(fs::directory_iterator(folder), {}));
}

TEST_F(LockBytesTest, AWriteStartsFromAnEmptyFileWhateverAnEarlierUseLeft) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  std::string read;
  ASSERT_HR(S_OK, ReadStream(component, url, read));  // the temporary file holds it all
  ASSERT_HR(S_OK, WriteStream(component, url, "short"));
  // Five bytes and no more: a longer stream here would mean that the earlier content was still
  // behind them.
  EXPECT_TRUE(sandbox.Holds("EastStore", url, "short"));
}

TEST_F(LockBytesTest, ReleaseWithoutCloseUploadsNothing) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, bytes));
  lockBytes.Reset();
  EXPECT_FALSE(sandbox.Stored("EastStore", url));
  // Stored looks for the one name; the list of names also catches a stream left under another one.
  EXPECT_TRUE(sandbox.StreamNames("EastStore").empty());
  EXPECT_TRUE(ReadWholeFile(TmpFile()) == bytes);  // left where it was written
}

TEST_F(LockBytesTest, CloseWithoutWritesUploadsNothing) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  EXPECT_HR(S_OK, lockBytes->Close(0));
  // The first Close ended the session although it had nothing to send, so a second one finds
  // nothing open.
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->Close(0));
  // A session without writes must not store an empty stream under the name.
  EXPECT_FALSE(sandbox.Stored("EastStore", url));
}

TEST_F(LockBytesTest, AFailingUploadAtCloseKeepsTheBytesAndCanBeRetried) {
  BreakStore(sandbox, "EastStore");
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, bytes));
  StdoutCapture out;
  EXPECT_TRUE(FAILED(lockBytes->Close(0)));
  // The message shows the path with backslashes, while the file itself is found through TmpFile().
  EXPECT_NE(std::string::npos,
            out.Take().find("KROPLMxVVSLockBytes::Close upload failed, the written bytes are "
                            "kept in " +
                            temp.str() + "\\zubilb2\\" + MarshalledName(url).str() + "\n"));
  EXPECT_TRUE(ReadWholeFile(TmpFile()) == bytes);
  // Once the store is back, opening again and closing sends what was kept.
  fs::remove(sandbox.StoreDirectory("EastStore"));
  // The new store directory is empty, so the stream found at the end can only come from the second
  // Close.
  fs::create_directories(sandbox.StoreDirectory("EastStore"));
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  // No write happens in this session, yet Close uploads, unlike a first session without writes.
  // The bytes kept from the failed upload still count as unsent.
  EXPECT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));
}

// A write session after a failed upload starts from an empty file, in write mode and
// in the delayed read-write mode alike: the kept bytes never trail behind new ones.
class RetryAfterFailedUpload : public LockBytesTest,
                               public testing::WithParamInterface<std::uint32_t> {};

// Open alone does not settle what becomes of the kept bytes: the test above closes at once and
// they are sent, while here the first write must discard them.
TEST_P(RetryAfterFailedUpload, StoresOnlyTheNewBytes) {
  const std::uint32_t mode = GetParam();
  BreakStore(sandbox, "EastStore");
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  {
    StdoutCapture out;
    ASSERT_HR(S_OK, lockBytes->Open(mode, 0, 0, nullptr));
    ASSERT_HR(S_OK, WriteAll(*lockBytes, "AAAAAAAAAA"));
    EXPECT_TRUE(FAILED(lockBytes->Close(0)));
  }
  fs::remove(sandbox.StoreDirectory("EastStore"));
  fs::create_directories(sandbox.StoreDirectory("EastStore"));
  ASSERT_HR(S_OK, lockBytes->Open(mode, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, "BB"));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  // Ten bytes were kept and two are written. Writing over the old file would store "BBAAAAAAAA".
  EXPECT_TRUE(sandbox.Holds("EastStore", url, "BB"));
}

INSTANTIATE_TEST_SUITE_P(Modes, RetryAfterFailedUpload,
                         testing::Values(KRO_STGM_WRITE, KRO_STGM_READWRITE),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                           // The text becomes part of the test's name, so it must be unique among
                           // the cases and hold only letters, digits and underscores.
                           return param.param == KRO_STGM_WRITE ? "Write" : "DelayedReadWrite";
                         });

// While one lock bytes of a URL holds its temporary file (writing, or keeping bytes it
// failed to send), a second one of the same URL that starts writing is refused instead
// of replacing them.
TEST_F(LockBytesTest, ASecondLockBytesOfTheURLIsRefusedWhileTheFirstHoldsTheFile) {
  // Broken from the start, so that the Close in the second round fails and leaves the first object
  // holding unsent bytes.
  BreakStore(sandbox, "EastStore");
  KROOmxSR<KROILockBytes2> first = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, first->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*first, bytes));
  const std::string inUse = "KROPLMxVVSLockBytes " + temp.str() + "\\zubilb2\\" +
                            MarshalledName(url).str() +
                            " is in use by another lock bytes of the same URL\n";
  // The first round meets the file while it is being written, the second after the failed Close.
  // The hold must outlast the failure, or the only copy of the bytes could be lost.
  for (bool afterFailedUpload : {false, true}) {
    if (afterFailedUpload) {
      StdoutCapture out;
      EXPECT_TRUE(FAILED(first->Close(0)));
    }
    KROOmxSR<KROILockBytes2> second = component.LockBytes(url, nullptr);
    StdoutCapture out;
    EXPECT_HR(STG_E_LOCKVIOLATION, second->Open(KRO_STGM_WRITE, 0, 0, nullptr));
    EXPECT_NE(std::string::npos, out.Take().find(inUse));
    // The refusal must come before the second object empties the file, so the content is checked
    // as well as the result.
    EXPECT_TRUE(ReadWholeFile(TmpFile()) == bytes);
  }
  // Released, the first lets go: its kept bytes may be superseded.
  first.Reset();
  // The store is repaired only after the first object is gone, so this upload succeeds only if the
  // release really freed the file.
  fs::remove(sandbox.StoreDirectory("EastStore"));
  fs::create_directories(sandbox.StoreDirectory("EastStore"));
  ASSERT_HR(S_OK, WriteStream(component, url, "second"));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, "second"));
}

// The temporary folder is the user's own: made 0700, a looser one of the user's own
// tightened, and one that others could steer refused before anything is written.
TEST_F(LockBytesTest, TheTemporaryFolderIsMadePrivate) {
  for (bool existedLoose : {false, true}) {
    fs::remove_all(temp.path() / "zubilb2");
    if (existedLoose) {
      fs::create_directory(temp.path() / "zubilb2");
      // The mode is set explicitly because the one create_directory gives depends on the umask.
      fs::permissions(temp.path() / "zubilb2", fs::perms(0755));
    }
    ASSERT_HR(S_OK, WriteStream(component, url, bytes));
    // perms::all covers only the read, write and execute bits, so a set-group-ID bit inherited
    // from the parent folder does not matter here.
    EXPECT_EQ(fs::perms(0700), fs::status(temp.path() / "zubilb2").permissions() & fs::perms::all);
    EXPECT_EQ(fs::perms(0600), fs::status(TmpFile()).permissions() & fs::perms::all);
  }
  // A shared folder with the sticky bit is fine: nobody can replace another's entries.
  fs::remove_all(temp.path() / "zubilb2");
  // Writable by everyone like a usual /tmp, but with the sticky bit. The same mode without it,
  // 0777, is refused in the cases further down.
  fs::permissions(temp.path(), fs::perms(01777));
  EXPECT_HR(S_OK, WriteStream(component, url, "shared"));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, "shared"));
}

// A link planted under the temporary file's name is replaced, never followed: by a
// write session, and by the first write into a downloaded copy.
TEST_F(LockBytesTest, ALinkUnderTheTemporaryFileNameIsNotFollowed) {
  TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  WriteWholeFile(victim, "precious");
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));  // a stream there is to read
  // The order matters. The round that reads first expects the original stream and leaves bytes +
  // "tail"; the other replaces that with "tail". The other way round, the first read would find
  // only four bytes.
  for (bool readFirst : {true, false}) {
    // The real temporary file has to go first, because create_symlink fails on a name that exists.
    fs::remove(TmpFile());
    fs::create_symlink(victim, TmpFile());
    KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
    ASSERT_HR(S_OK,
              lockBytes->Open(readFirst ? KRO_STGM_READWRITE : KRO_STGM_WRITE, 0, 0, nullptr));
    std::string read;
    if (readFirst) {
      ASSERT_HR(S_OK, ReadAll(*lockBytes, read));
    }
    ULONG written = 0;
    // After the read, the tail goes behind the downloaded bytes; in the plain write session it
    // starts the file at offset 0.
    ASSERT_HR(S_OK, lockBytes->WriteAt(readFirst ? bytes.size() : 0, "tail", 4, &written));
    ASSERT_HR(S_OK, lockBytes->Close(0));
    // A write that followed the link would have changed this file, which lies outside the
    // temporary folder.
    EXPECT_EQ("precious", ReadWholeFile(victim)) << readFirst;
    EXPECT_FALSE(fs::is_symlink(TmpFile())) << readFirst;
    EXPECT_TRUE(sandbox.Holds("EastStore", url, readFirst ? bytes + "tail" : "tail")) << readFirst;
  }
}

// One way to make the folder unsafe, with the line that must be printed for it. The name also
// becomes the suffix of the test's name.
struct UnsafeFolderCase {
  const char* name;
  // Makes the temporary folder unsafe; false when this system cannot.
  std::function<bool(const fs::path& temp, const fs::path& elsewhere)> make;
  // "$TEMP" stands for the folder "KROTemp" names.
  std::string line;
};

class UnsafeTemporaryFolder : public LockBytesTest,
                              public testing::WithParamInterface<UnsafeFolderCase> {};

TEST_P(UnsafeTemporaryFolder, IsRefusedBeforeAnythingIsWritten) {
  const UnsafeFolderCase& c = GetParam();
  TempDir elsewhere;
  // Runs after the fixture is built but before a lock bytes exists, so the folder is already
  // unsafe at the first Open.
  if (!c.make(temp.path(), elsewhere.path())) GTEST_SKIP() << "cannot be set up here";
  std::string line = c.line;
  // Each line must contain "$TEMP": if it did not, find would give npos and replace would throw
  // std::out_of_range.
  line.replace(line.find("$TEMP"), 5, temp.str());
  // Both modes need the folder at Open, so both must be refused there, before a download or a
  // write session creates a file.
  for (std::uint32_t mode : {KRO_STGM_WRITE, KRO_STGM_READ}) {
    KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
    StdoutCapture out;
    EXPECT_HR(STG_E_ACCESSDENIED, lockBytes->Open(mode, 0, 0, nullptr)) << mode;
    // Position 0 means that the refusal is the first thing printed. More lines may follow it.
    EXPECT_EQ(0u, out.Take().find(line + "\n")) << mode;
  }
  // This matters for the linked folder: a file made through the link would turn up here.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(sandbox.StreamNames("EastStore").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeTemporaryFolder,
    testing::Values(
        UnsafeFolderCase{"OthersMayWriteWithoutStickyBit",
                         [](const fs::path& temp, const fs::path&) {
                           fs::permissions(temp, fs::perms(0777));
                           return true;
                         },
                         "KROPLMxVVSLockBytes refuses the temporary folder $TEMP: other users "
                         "may write to it and it has no sticky bit"},
        UnsafeFolderCase{"FolderIsALink",
                         [](const fs::path& temp, const fs::path& elsewhere) {
                           // The link points to a real, writable folder of the same user, so only
                           // the fact that it is a link can be the reason for the refusal.
                           fs::create_directory_symlink(elsewhere, temp / "zubilb2");
                           return true;
                         },
                         "KROPLMxVVSLockBytes refuses the temporary folder $TEMP\\zubilb2: it is "
                         "not a folder of this user's own"},
        UnsafeFolderCase{"FolderOfAnotherUser",
                         [](const fs::path& temp, const fs::path&) {
                           fs::create_directory(temp / "zubilb2");
                           // Open to everyone, so that the owner and not a lack of access is what
                           // the test is about.
                           fs::permissions(temp / "zubilb2", fs::perms(0777));
                           // Giving a folder away needs root. For other users the && stops before
                           // chown, make returns false and the test is skipped.
                           return ::geteuid() == 0 &&
                                  ::chown((temp / "zubilb2").c_str(), 65534, 65534) == 0;
                         },
                         "KROPLMxVVSLockBytes refuses the temporary folder $TEMP\\zubilb2: it is "
                         "not a folder of this user's own"}),
    [](const testing::TestParamInfo<UnsafeFolderCase>& param) { return param.param.name; });

// States: fresh, open (read or write), closed.
TEST_F(LockBytesTest, AFreshObjectHasNothingToForward) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  StdoutCapture out;
  KROSTATSTG stat;
  ULONG count = 0;
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->Flush());
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->SetSize(10));
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->Stat(&stat, 0));
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->Close(0));
  EXPECT_HR(STG_E_UNIMPLEMENTEDFUNCTION, lockBytes->LockRegion(0, 1, 0));
  EXPECT_HR(STG_E_UNIMPLEMENTEDFUNCTION, lockBytes->UnlockRegion(0, 1, 0));
  EXPECT_HR(S_OK, lockBytes->Refresh());
  // The fresh mode is read: a write has no file to go to.
  EXPECT_HR(E_FAIL, lockBytes->WriteAt(0, "x", 1, &count));
  // Not a mode that Open accepts. The read below comes after this refusal and must report an
  // invalid mode instead of starting a download.
  EXPECT_HR(E_INVALIDARG, lockBytes->Open(3, 0, 0, nullptr));
  char buffer[4];
  EXPECT_HR(E_FAIL, lockBytes->ReadAt(0, buffer, sizeof buffer, &count));
  // The exact match also shows that none of the refused calls before it printed a line.
  EXPECT_EQ("KROPLMxVVSLockBytes::ReadAt invalid open mode\n", out.Take());
  EXPECT_TRUE(sandbox.StreamNames("EastStore").empty());
  // The folder is made when a session first needs it, not when the object is created.
  EXPECT_FALSE(fs::exists(temp.path() / "zubilb2"));
}

TEST_F(LockBytesTest, OnlyTheTwoLockBytesInterfacesAreAnswered) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  // Starts as a pointer that is not null, so that the check below proves that the failed query
  // cleared it.
  void* out = reinterpret_cast<void*>(1);
  // Even the base interface is refused, so callers have to ask for one of the two lock bytes
  // interfaces.
  EXPECT_HR(E_NOINTERFACE, lockBytes->QueryInterface(IID_KROIUnknown, &out));
  EXPECT_EQ(nullptr, out);
  for (const IID* iid : {&IID_KROILockBytes, &IID_KROILockBytes2}) {
    ASSERT_HR(S_OK, lockBytes->QueryInterface(*iid, &out));
    EXPECT_EQ(static_cast<void*>(lockBytes.Get()), out);
    // Each successful query hands out a reference of its own, which has to be given back or the
    // object would outlive the test's smart pointer.
    static_cast<KROILockBytes2*>(out)->Release();
  }
}

TEST_F(LockBytesTest, AReadOpenDownloadsOnceAndRefusesASecondOpen) {
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr));
  // An object that is already open must be closed before it can be opened again.
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr));
  KROSTATSTG stat;
  ASSERT_HR(S_OK, lockBytes->Stat(&stat, 0));
  EXPECT_EQ(bytes.size(), stat.cbSize);
  ULONG count = 0;
  EXPECT_HR(STG_E_ACCESSDENIED, lockBytes->WriteAt(0, "x", 1, &count));  // the file decides
  ASSERT_HR(S_OK, lockBytes->Close(0));
  // Closed in read mode: a read downloads again.
  std::string read;
  // No Open comes before this read: the object remembers its read mode and fetches the stream
  // anew.
  ASSERT_HR(S_OK, ReadAll(*lockBytes, read));
  EXPECT_TRUE(read == bytes);
  ASSERT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));  // nothing was written, nothing sent
}

TEST_F(LockBytesTest, ClosedInWriteModeRefusesReadsAndWritesButOpensAgain) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ULONG count = 0;
  char buffer[4];
  // A write session does not give read access to its own file.
  EXPECT_HR(STG_E_ACCESSDENIED, lockBytes->ReadAt(0, buffer, sizeof buffer, &count));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, bytes));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));
  {
    StdoutCapture out;
    EXPECT_HR(E_FAIL, lockBytes->WriteAt(0, "x", 1, &count));
    EXPECT_HR(E_FAIL, lockBytes->ReadAt(0, buffer, sizeof buffer, &count));
    // One line for two failed calls: the refused write prints nothing, only the read does.
    EXPECT_EQ("KROPLMxVVSLockBytes::ReadAt invalid open mode\n", out.Take());
  }
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, "again"));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, "again"));
}

TEST_F(LockBytesTest, ClosedInReadWriteModeAWriteStartsANewEmptyFile) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
  ASSERT_HR(S_OK, WriteAll(*lockBytes, bytes));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  // Written without a new Open: the read-write mode outlives Close, so the write itself starts the
  // next session, and the Close after it uploads again.
  ASSERT_HR(S_OK, WriteAll(*lockBytes, "second"));
  ASSERT_HR(S_OK, lockBytes->Close(0));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, "second"));
}

// What the temporary folder can refuse, in each way of reaching it.
enum class Folder { Unset, ReadOnlyWithoutZubilb2, ReadOnlyWithZubilb2 };
// Names the call that is expected to fail. In the two delayed steps Open must still succeed, and
// the first ReadAt or WriteAt meets the folder's fault.
enum class Step { OpenRead, OpenWrite, DelayedRead, DelayedWrite };

// One row of the table: the state of the folder, the call, its result and the lines printed, in
// order. An empty list means that the call fails without printing anything of its own.
struct FolderCase {
  const char* name;
  Folder folder;
  Step step;
  HRESULT expected;
  // "$DIR" stands for the folder + "\zubilb2".
  std::vector<std::string> lines;
};

class TemporaryFolderFailure : public LockBytesTest,
                               public testing::WithParamInterface<FolderCase> {};

TEST_P(TemporaryFolderFailure, FailsWithItsLinesAndNothingElseHappens) {
  const FolderCase& c = GetParam();
  // Filled only for the read-only cases, so that the cases without KROTemp also run where mounting
  // is not permitted.
  std::optional<ReadOnlyFolder> readOnly;
  // Stays empty for Folder::Unset, which is how ScopedEnv is asked to leave KROTemp without a
  // value.
  std::optional<std::string> value;
  if (c.folder != Folder::Unset) {
    readOnly.emplace(c.folder == Folder::ReadOnlyWithZubilb2);
    if (!readOnly->Usable()) GTEST_SKIP() << "mounting a read-only tmpfs is not permitted here";
    value = readOnly->path().string();
  }
  // Must come before KROTemp is replaced below, since it needs the fixture's writable folder.
  ASSERT_HR(S_OK, WriteStream(component, url, bytes));  // a stream there is to read
  ScopedEnv folder("KROTemp", value);
  TraceCapture trace;
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  StdoutCapture out;
  HRESULT hr = S_OK;
  char buffer[8];
  ULONG count = 0;
  switch (c.step) {
    case Step::OpenRead: hr = lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr); break;
    case Step::OpenWrite: hr = lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr); break;
    case Step::DelayedRead:
      EXPECT_HR(S_OK, lockBytes->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
      hr = lockBytes->ReadAt(0, buffer, sizeof buffer, &count);
      break;
    case Step::DelayedWrite:
      EXPECT_HR(S_OK, lockBytes->Open(KRO_STGM_READWRITE, 0, 0, nullptr));
      hr = lockBytes->WriteAt(0, "x", 1, &count);
      break;
  }
  EXPECT_HR(c.expected, hr);
  std::string expected;
  if (c.step == Step::DelayedRead || c.step == Step::DelayedWrite)
    expected = "KROPLMxVVSLockBytes RW Open download or tmp ILB open delayed\n";
  // Taken by value, because the placeholder is replaced in the copy and the parameter must stay as
  // it is.
  for (std::string line : c.lines) {
    // Only some lines hold "$DIR". value is read just for those, so a Folder::Unset row must not
    // use one: value is empty there.
    if (const std::size_t at = line.find("$DIR"); at != std::string::npos)
      line.replace(at, 4, *value + "\\zubilb2");
    expected += line + "\n";
  }
  // Exact and complete: a missing, additional or reordered line fails. For NotWritableDelayedRead
  // it is the delayed line, then kCannotWrite, kPath and kDownload.
  EXPECT_EQ(expected, out.Take());
  // The failed step leaves no session behind, even where the delayed Open had succeeded.
  EXPECT_HR(STG_E_INVALIDHANDLE, lockBytes->Close(0));
  EXPECT_EQ(std::string::npos, trace.Text().find("KROPLMxVVSMassiveCopy::Copy"));
  EXPECT_TRUE(sandbox.Holds("EastStore", url, bytes));
}

// The blank at the end here and in kDownload is part of the printed line and must stay, since the
// output is compared whole.
const char kCreate[] = "KROPLMxVVSLockBytes failed to create KROTemp/zubilb2 directory ";
const char kCannotWrite[] = "KROPLMxVVSLockBytes can't write to $DIR";
const char kPath[] = "KROPLMxVVSLockBytes --> _getTmpFilePath failed";
const char kDownload[] = "KROPLMxVVSLockBytes::ReadAt -> _downloadToTmpFile FAILED ";
const char kPrepare[] = "KROPLMxVVSLockBytes::WriteAt _SetTmpFileILB2 failed";

// The lines build up by layer: the folder's own complaint comes first, if there is one, then what
// the call adds. Reads add kPath and kDownload, a delayed write adds kPrepare, and a write open
// adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryFolderFailure,
    testing::Values(
        FolderCase{"UnsetRead", Folder::Unset, Step::OpenRead, E_FAIL, {kPath, kDownload}},
        FolderCase{"UnsetWrite", Folder::Unset, Step::OpenWrite, E_FAIL, {}},
        FolderCase{
            "UnsetDelayedRead", Folder::Unset, Step::DelayedRead, E_FAIL, {kPath, kDownload}},
        FolderCase{"UnsetDelayedWrite", Folder::Unset, Step::DelayedWrite, E_FAIL, {kPrepare}},
        FolderCase{"NotWritableRead",
                   Folder::ReadOnlyWithZubilb2,
                   Step::OpenRead,
                   E_FAIL,
                   {kCannotWrite, kPath, kDownload}},
        FolderCase{"NotWritableWrite",
                   Folder::ReadOnlyWithZubilb2,
                   Step::OpenWrite,
                   E_FAIL,
                   {kCannotWrite}},
        FolderCase{"NotWritableDelayedRead",
                   Folder::ReadOnlyWithZubilb2,
                   Step::DelayedRead,
                   E_FAIL,
                   {kCannotWrite, kPath, kDownload}},
        FolderCase{"NotWritableDelayedWrite",
                   Folder::ReadOnlyWithZubilb2,
                   Step::DelayedWrite,
                   E_FAIL,
                   {kCannotWrite, kPrepare}},
        FolderCase{"NoDirectoryRead",
                   Folder::ReadOnlyWithoutZubilb2,
                   Step::OpenRead,
                   E_FAIL,
                   {kCreate, kPath, kDownload}},
        FolderCase{"NoDirectoryWrite",
                   Folder::ReadOnlyWithoutZubilb2,
                   Step::OpenWrite,
                   E_FAIL,
                   {kCreate}}),
    [](const testing::TestParamInfo<FolderCase>& param) { return param.param.name; });

}  // namespace
