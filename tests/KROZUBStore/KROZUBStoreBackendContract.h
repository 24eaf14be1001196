// The promises every store backend keeps (KROZUBStoreBackend.h), as parameterized tests
// over BackendFactory. A test program includes this once and instantiates the suites for
// its backends with KRO_BACKEND_CONTRACT_SUITES(testing::Values(factory, ...)).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "KROZUBMemoryStoreBackend.h"
#include "KROZUBStoreTestSupport.h"

namespace kro_backend_contract {

using kro_store_test::Bytes;
using kro_store_test::Md5Of;

// The parameter of every suite here. The tests reach a backend through these functions and the
// KROZUBStoreBackend interface, apart from one cast for the memory backend.
struct BackendFactory {
  // Becomes part of the generated test names, so it has to be made of characters that GoogleTest
  // allows there, and must differ between the factories of one program.
  const char* name;
  // A fresh, empty backend whose data lives under root.
  std::function<std::unique_ptr<KROZUBStoreBackend>(const std::filesystem::path& root)> make;
  // What the backend left behind of its own (temporary files, ...) besides its streams.
  std::function<std::vector<std::string>(const std::filesystem::path& root)> leftovers;
  // Loses the record of the stored stream name behind the backend's back, so that it is
  // damaged; empty for a backend whose streams nothing outside can damage.
  std::function<void(const std::filesystem::path& root, const std::string& name)> damage;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct. Like the other functions here it is not inline, so including the header in two sources
// of one program would define it twice.
void PrintTo(const BackendFactory& factory, std::ostream* os) { *os << factory.name; }

// Every file and folder beneath root, with its content.
std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
  // An ordered map keyed by path, so two snapshots compare equal whatever order the folder is
  // walked in.
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Folders get an entry too, so an empty one left behind also makes two snapshots differ.
    tree[entry.path().string()] =
        entry.is_regular_file() ? kro_test::ReadFile(entry.path()) : "<folder>";
  }
  return tree;
}

// Writes the bytes in pieces of chunk and commits them with the given digest; 1001 bytes with a
// chunk of 1000 become writes of 1000 and 1. An empty stream is committed without any Write. The
// chunk must not be 0, or the loop would not advance. On a failed Write the writer is dropped
// uncommitted.
HRESULT Put(KROZUBStoreBackend& backend, const std::string& name, const std::string& bytes,
            std::size_t chunk, const KROMD5& digest) {
  std::unique_ptr<KROZUBStreamWriter> writer;
  HRESULT hr = backend.BeginPut(KROUnicodeString(name), writer);
  if (FAILED(hr)) return hr;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    hr = writer->Write(bytes.data() + at, std::min(chunk, bytes.size() - at));
    if (FAILED(hr)) return hr;
  }
  return writer->Commit({bytes.size(), digest});
}

// The usual case: pieces of 64 KiB and a digest known beforehand, which the backend has to check.
HRESULT Put(KROZUBStoreBackend& backend, const std::string& name, const std::string& bytes) {
  return Put(backend, name, bytes, 64 * 1024, Md5Of(bytes));
}

// The whole stream read back in small chunks, or "<failed>".
std::string ReadAll(KROZUBStreamReader& reader) {
  std::string bytes;
  // Smaller than most of the test streams, so reading has to carry its position from call to call.
  char buffer[1000];
  for (;;) {
    std::size_t got = 0;
    if (FAILED(reader.Read(buffer, sizeof buffer, &got))) return "<failed>";
    // A successful read of zero bytes marks the end; a short read does not, so the loop goes on
    // after one.
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

std::string Stored(KROZUBStoreBackend& backend, const std::string& name) {
  std::unique_ptr<KROZUBStreamReader> reader;
  if (FAILED(backend.Get(KROUnicodeString(name), reader))) return "<none>";
  return ReadAll(*reader);
}

// The order of the members matters: the backend is made from root's path, so root comes first, and
// it is destroyed last, once the backend has let go of the folder.
class BackendContract : public testing::TestWithParam<BackendFactory> {
 protected:
  kro_test::TempDir root;
  std::unique_ptr<KROZUBStoreBackend> backend = GetParam().make(root.path());
};

TEST_P(BackendContract, ManyChunkedStreamsComeBackWithTheirSizeAndDigest) {
  const std::vector<std::size_t> sizes = {0,    1,     999,    1000,
                                          1001, 65536, 300001, 2 * 1024 * 1024 + 5};
  // Eight sizes and five chunks have no common factor, so the 40 rounds below meet each pair of
  // size and chunk index exactly once.
  const std::vector<std::size_t> chunks = {1, 7, 1000, 65536, 1 << 20};
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < 40; ++i) {
    const std::size_t size = sizes[i % sizes.size()];
    // Tiny chunks only for small streams, to keep the test quick.
    const std::size_t chunk =
        size > 100000 && chunks[i % chunks.size()] < 1000 ? 4096 : chunks[i % chunks.size()];
    contents.push_back(Bytes(size, static_cast<unsigned>(i)));
    // Every other stream is committed without a known digest: the backend computes it.
    const KROMD5 digest = i % 2 == 0 ? Md5Of(contents.back()) : KROMD5::DEFAULT_KROMD5;
    ASSERT_HR(S_OK, Put(*backend, "stream_" + std::to_string(i), contents.back(), chunk, digest));
  }
  // Reading starts only after all 40 are stored, so a stream disturbed by a later one would be
  // noticed.
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const KROUnicodeString name("stream_" + std::to_string(i));
    KROZUBStreamInfo info;
    ASSERT_HR(S_OK, backend->Stat(name, info));
    EXPECT_EQ(contents[i].size(), info.size);
    EXPECT_TRUE(info.md5 == Md5Of(contents[i])) << name.str();
    std::unique_ptr<KROZUBStreamReader> reader;
    ASSERT_HR(S_OK, backend->Get(name, reader));
    EXPECT_EQ(contents[i].size(), reader->Info().size);
    EXPECT_TRUE(reader->Info().md5 == Md5Of(contents[i]));
    EXPECT_TRUE(ReadAll(*reader) == contents[i]) << name.str();
  }
  // Leftovers are looked for after every stream was committed and read, when no temporary file has
  // a reason to exist.
  EXPECT_THAT(GetParam().leftovers(root.path()), testing::IsEmpty());
}

TEST_P(BackendContract, StoringAgainReplacesWhileOpenReadersKeepTheOldStream) {
  // The second stream is much shorter than the first, so bytes of the old one left at the end
  // would show up in the comparison.
  const std::string first = Bytes(200000, 1), second = Bytes(1234, 2);
  ASSERT_HR(S_OK, Put(*backend, "doc.pdf_1", first));
  std::unique_ptr<KROZUBStreamReader> early;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("doc.pdf_1"), early));

  ASSERT_HR(S_OK, Put(*backend, "doc.pdf_1", second));
  // The early reader is read only now, after the replacement. Its bytes and its Info must both
  // still describe the first stream, while a new Get finds the second.
  EXPECT_TRUE(ReadAll(*early) == first);
  EXPECT_TRUE(early->Info().md5 == Md5Of(first));
  EXPECT_TRUE(Stored(*backend, "doc.pdf_1") == second);
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend->Stat(KROUnicodeString("doc.pdf_1"), info));
  EXPECT_EQ(second.size(), info.size);
  EXPECT_TRUE(info.md5 == Md5Of(second));
}

// One writer of a batch, fed in one piece and committed (verified and queued only).
HRESULT PutInto(KROZUBStoreBatch& batch, const std::string& name, const std::string& bytes,
                const KROMD5& digest, KROZUBStreamInfo& stored) {
  // The writer is gone when this returns, long before the batch is committed, so the batch itself
  // has to hold on to the verified stream.
  std::unique_ptr<KROZUBStreamWriter> writer;
  HRESULT hr = batch.BeginPut(KROUnicodeString(name), writer);
  if (SUCCEEDED(hr)) hr = writer->Write(bytes.data(), bytes.size());
  if (SUCCEEDED(hr)) hr = writer->Commit({bytes.size(), digest}, stored);
  return hr;
}

// Follows a batch through its whole life: one stream that replaces another, one that is new and
// one that is refused, then the commit, then use after the commit.
TEST_P(BackendContract, BatchStreamsAppearTogetherAtTheBatchCommitAndOnlyIfVerified) {
  const std::string old = Bytes(5000, 1), replaced = Bytes(70000, 2), added = Bytes(3, 3);
  const std::string wrong = Bytes(100, 4);
  ASSERT_HR(S_OK, Put(*backend, "s_0", old));
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, backend->BeginBatch(batch));

  KROZUBStreamInfo stored;
  ASSERT_HR(S_OK, PutInto(*batch, "s_0", replaced, Md5Of(replaced), stored));
  EXPECT_TRUE(stored.md5 == Md5Of(replaced));
  ASSERT_HR(S_OK, PutInto(*batch, "s_1", added, KROMD5::DEFAULT_KROMD5, stored));
  EXPECT_TRUE(stored.md5 == Md5Of(added)) << "an unknown digest is computed on the way";
  // The size is right and only the digest belongs to other bytes, so this is refused as a checksum
  // mismatch. The refusal concerns this stream alone; the batch stays usable.
  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, PutInto(*batch, "bad", wrong, Md5Of(old), stored));
  EXPECT_TRUE(stored.md5 == Md5Of(wrong)) << "a refusal tells what came";
  // Verified is not yet visible: the old stream stays, the new one is not there.
  EXPECT_TRUE(Stored(*backend, "s_0") == old);
  EXPECT_EQ("<none>", Stored(*backend, "s_1"));

  std::vector<KROZUBBatchResult> results;
  // Up to here the verified streams were invisible; this call makes them visible and reports one
  // result for each, in the order they were committed into the batch.
  ASSERT_HR(S_OK, batch->Commit(results));
  ASSERT_EQ(2u, results.size()) << "the refused stream never joined";
  EXPECT_EQ("s_0", results[0].name.str());
  EXPECT_HR(S_OK, results[0].result);
  EXPECT_EQ(replaced.size(), results[0].info.size);
  EXPECT_TRUE(results[0].info.md5 == Md5Of(replaced));
  EXPECT_EQ("s_1", results[1].name.str());
  EXPECT_TRUE(results[1].info.md5 == Md5Of(added));
  EXPECT_TRUE(Stored(*backend, "s_0") == replaced);
  EXPECT_TRUE(Stored(*backend, "s_1") == added);
  EXPECT_EQ("<none>", Stored(*backend, "bad"));
  EXPECT_THAT(GetParam().leftovers(root.path()), testing::IsEmpty());

  // A batch serves once: after its commit, both a new writer and a second commit are refused as
  // invalid calls.
  std::unique_ptr<KROZUBStreamWriter> late;
  EXPECT_HR(STG_E_INVALIDFUNCTION, batch->BeginPut(KROUnicodeString("late"), late));
  EXPECT_HR(STG_E_INVALIDFUNCTION, batch->Commit(results));
}

// Dropping the batch is the way to give up. Neither a stream already verified nor one still being
// written may reach the store.
TEST_P(BackendContract, BatchDroppedWithoutCommitLeavesNothing) {
  const std::string old = Bytes(100, 1);
  ASSERT_HR(S_OK, Put(*backend, "kept", old));
  {
    std::unique_ptr<KROZUBStoreBatch> batch;
    ASSERT_HR(S_OK, backend->BeginBatch(batch));
    KROZUBStreamInfo stored;
    ASSERT_HR(S_OK, PutInto(*batch, "kept", Bytes(200, 2), KROMD5::DEFAULT_KROMD5, stored));
    // Declared after the batch, so it is destroyed first at the end of the block: the batch loses
    // an unfinished writer before it goes itself.
    std::unique_ptr<KROZUBStreamWriter> unfinished;
    ASSERT_HR(S_OK, batch->BeginPut(KROUnicodeString("unfinished"), unfinished));
    ASSERT_HR(S_OK, unfinished->Write("abc", 3));
  }
  EXPECT_TRUE(Stored(*backend, "kept") == old);
  EXPECT_EQ("<none>", Stored(*backend, "unfinished"));
  EXPECT_THAT(GetParam().leftovers(root.path()), testing::IsEmpty());

  // A batch without streams is no error: its commit succeeds and reports no results.
  std::unique_ptr<KROZUBStoreBatch> empty;
  ASSERT_HR(S_OK, backend->BeginBatch(empty));
  std::vector<KROZUBBatchResult> results;
  EXPECT_HR(S_OK, empty->Commit(results));
  EXPECT_TRUE(results.empty());
}

TEST_P(BackendContract, MissingStreamsAreNotFound) {
  KROZUBStreamInfo info;
  std::unique_ptr<KROZUBStreamReader> reader;
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("absent"), info));
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Get(KROUnicodeString("absent"), reader));
  // A failed Get leaves the caller's pointer null, so it cannot be taken for an open stream.
  EXPECT_EQ(nullptr, reader);
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Remove(KROUnicodeString("absent")));
}

TEST_P(BackendContract, RemovedStreamLeavesNothingAndItsNameCanBeStoredAgain) {
  ASSERT_HR(S_OK, Put(*backend, "kept", Bytes(3000, 4)));
  // Taken when only "kept" is stored, so the comparison after the removal finds any file or folder
  // that the second stream added and did not take away.
  const auto before = Tree(root.path());
  const KROUnicodeString name("doc.pdf_2");
  ASSERT_HR(S_OK, Put(*backend, "doc.pdf_2", Bytes(70000, 5)));

  ASSERT_HR(S_OK, backend->Remove(name));
  KROZUBStreamInfo info;
  std::unique_ptr<KROZUBStreamReader> reader;
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(name, info));
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Get(name, reader));
  // Removing twice is not silently accepted: the second call says that the stream is not there.
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Remove(name));
  EXPECT_EQ(before, Tree(root.path())) << "no stream, no record, no leftover";
  EXPECT_TRUE(Stored(*backend, "kept") == Bytes(3000, 4));

  // Another size and other bytes than before, so an answer remembered from the removed stream
  // would be caught.
  const std::string again = Bytes(1234, 6);
  ASSERT_HR(S_OK, Put(*backend, "doc.pdf_2", again));
  EXPECT_TRUE(Stored(*backend, "doc.pdf_2") == again);
  ASSERT_HR(S_OK, backend->Stat(name, info));
  EXPECT_EQ(again.size(), info.size);
  EXPECT_TRUE(info.md5 == Md5Of(again));
}

// Names removed at once: each entry is its name's own outcome, in the order asked; the
// removed ones leave nothing, the others are untouched.
TEST_P(BackendContract, ManyRemovedAtOnceEachAnsweredInItsPlace) {
  ASSERT_HR(S_OK, Put(*backend, "kept", Bytes(3000, 4)));
  const auto before = Tree(root.path());
  for (const char* name : {"gone_1", "gone_2", "gone_3"})
    ASSERT_HR(S_OK, Put(*backend, name, Bytes(5000, 8)));
  // Good, missing and invalid names alternate, so a backend that stopped at the first failure, or
  // moved the later answers up, would fail.
  const std::vector<KROUnicodeString> names = {
      KROUnicodeString("gone_1"), KROUnicodeString("absent"), KROUnicodeString("gone_2"),
      KROUnicodeString(".hidden"), KROUnicodeString("gone_3")};
  std::vector<KROZUBRemoveResult> results(names.size());
  // The call as a whole succeeds although two of the names fail. Its own result tells whether the
  // request could be handled, and each entry tells about its name.
  ASSERT_HR(S_OK, backend->RemoveMany(names, results));
  const HRESULT expected[] = {S_OK, STG_E_FILENOTFOUND, S_OK, E_INVALIDARG, S_OK};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_HR(expected[i], results[i].result) << names[i].str();
  EXPECT_EQ(before, Tree(root.path())) << "no stream, no record, no leftover";
  EXPECT_TRUE(Stored(*backend, "kept") == Bytes(3000, 4));

  // No names with no room for results is a valid request; five names with none is refused, since
  // there would be nowhere to put the answers.
  std::vector<KROZUBRemoveResult> none;
  ASSERT_HR(S_OK, backend->RemoveMany({}, none));
  EXPECT_HR(E_INVALIDARG, backend->RemoveMany(names, none)) << "spans of other lengths";
}

// Like the replacement test, but with nothing taking the old stream's place: the open reader must
// keep the bytes alive by itself until it has read them.
TEST_P(BackendContract, ReaderOpenedBeforeARemovalReadsTheStreamWhole) {
  const std::string bytes = Bytes(200000, 7);
  ASSERT_HR(S_OK, Put(*backend, "open_1", bytes));
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("open_1"), reader));
  ASSERT_HR(S_OK, backend->Remove(KROUnicodeString("open_1")));
  EXPECT_TRUE(ReadAll(*reader) == bytes);
  EXPECT_TRUE(reader->Info().md5 == Md5Of(bytes));
  EXPECT_EQ("<none>", Stored(*backend, "open_1"));
}

// Names described at once: each entry is the name's own answer, in the order asked,
// whatever the others' (more names than a backend asks at once, some twice).
TEST_P(BackendContract, ManyNamesAreDescribedEachInItsPlace) {
  std::vector<KROUnicodeString> names;
  std::vector<KROZUBStatResult> expected;
  std::map<std::string, KROZUBStreamInfo> stored;
  // Appends to both lists in step, so the same index always means a name and the answer it should
  // get.
  const auto expect = [&](const std::string& name, HRESULT result, KROZUBStreamInfo info = {}) {
    names.emplace_back(name);
    expected.push_back({result, info});
  };
  // Adds 40 stored streams, the first of them empty, then an absent name at 3, 10, 17, 24, 31 and
  // 38 and an invalid one at 4, 13, 22 and 31. With the repeated s5 below that makes 51 names, or
  // 52 with a damaged one.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i), bytes = Bytes(100 * i, i);
    ASSERT_HR(S_OK, Put(*backend, name, bytes));
    stored[name] = {bytes.size(), Md5Of(bytes)};
    expect(name, S_OK, stored[name]);
    if (i % 7 == 3) expect("absent" + std::to_string(i), STG_E_FILENOTFOUND);
    if (i % 9 == 4) expect(i % 2 ? ".hidden" : "a/b", E_INVALIDARG);
  }
  expect("s5", S_OK, stored["s5"]);
  // A factory may leave damage empty, and calling an empty std::function throws, so this part is
  // optional. A damaged stream must be told apart from a missing one.
  if (GetParam().damage) {
    ASSERT_HR(S_OK, Put(*backend, "lost", "bytes"));
    GetParam().damage(root.path(), "lost");
    expect("lost", KRO_E_ZUB_STREAM_DAMAGED);
  }
  // Both lists turn by the same 11 places and so still match. The request now begins with s9
  // instead of s0, so answers given in the order of storing would not fit.
  std::rotate(names.begin(), names.begin() + 11, names.end());
  std::rotate(expected.begin(), expected.begin() + 11, expected.end());

  std::vector<KROZUBStatResult> entries(names.size());
  ASSERT_HR(S_OK, backend->StatMany(names, entries));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_HR(expected[i].result, entries[i].result) << names[i].str();
    // For a failed name only the result counts; what its info holds is not checked.
    if (SUCCEEDED(expected[i].result)) {
      EXPECT_EQ(expected[i].info.size, entries[i].info.size) << names[i].str();
      EXPECT_EQ(expected[i].info.md5, entries[i].info.md5) << names[i].str();
    }
  }

  std::vector<KROZUBStatResult> none;
  EXPECT_HR(S_OK, backend->StatMany({}, none));
  // Room for 3 answers to more than 50 names is refused as a whole, rather than answering the
  // first three.
  EXPECT_HR(E_INVALIDARG, backend->StatMany(names, std::span(entries).first(3)));
}

TEST_P(BackendContract, AdoptedFileBecomesTheStreamAndLeavesItsPlace) {
  kro_test::TempDir staging;
  const std::string bytes = Bytes(70000, 3);
  const auto source = staging.path() / "big.bin";
  std::ofstream(source, std::ios::binary) << bytes;
  // The size is announced and the digest is not, so the backend has to compute it from the file,
  // as the Stat below confirms.
  ASSERT_HR(S_OK, backend->AdoptFile(KROUnicodeString("big.bin_9"), staging.str(), "big.bin",
                                     {bytes.size(), KROMD5::DEFAULT_KROMD5}));
  EXPECT_FALSE(std::filesystem::exists(source));
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend->Stat(KROUnicodeString("big.bin_9"), info));
  EXPECT_TRUE(info.md5 == Md5Of(bytes));
  EXPECT_TRUE(Stored(*backend, "big.bin_9") == bytes);
}

TEST_P(BackendContract, AdoptingAFileOfAnotherSizeChangesNothing) {
  kro_test::TempDir staging;
  const auto source = staging.path() / "f";
  std::ofstream(source, std::ios::binary) << "12345";
  // The file holds 5 bytes and 6 are announced. The mismatch must be found before the file is
  // moved, because the staged file may be the only copy.
  EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH,
            backend->AdoptFile(KROUnicodeString("f"), staging.str(), "f", {6, {}}));
  EXPECT_TRUE(std::filesystem::exists(source));
  EXPECT_EQ("<none>", Stored(*backend, "f"));
}

// Where a file to take in may lie: only beneath the staging root, reached without links.
struct AdoptCase {
  // Names the test, and the test also compares it with "GoodFile" to choose the announced size, so
  // renaming that row changes what is tested.
  const char* label;
  const char* relativePath;  // beneath <tmp>/staging; <tmp>/outside/secret.bin is not
  HRESULT expected;
};

void PrintTo(const AdoptCase& c, std::ostream* os) { *os << c.label; }

// Pairs every backend with every path, each in a folder of its own.
class BackendAdoptPaths : public testing::TestWithParam<std::tuple<BackendFactory, AdoptCase>> {};

TEST_P(BackendAdoptPaths, TakeInOnlyPlainFilesBeneathTheStagingRoot) {
  const auto& [factory, c] = GetParam();
  kro_test::TempDir root;
  auto backend = factory.make(root.path());
  namespace fs = std::filesystem;
  // Both folders lie side by side under one root, so "../outside/secret.bin" really leads from the
  // staging root to an existing file and is not refused merely because nothing is there.
  const fs::path staging = root.path() / "staging", outside = root.path() / "outside";
  fs::create_directories(staging / "sub");
  fs::create_directories(outside);
  const std::string secret = "not the store's to take", good = "staged bytes!";
  std::ofstream(outside / "secret.bin", std::ios::binary) << secret;
  std::ofstream(staging / "sub" / "good.bin", std::ios::binary) << good;
  fs::create_symlink(outside / "secret.bin", staging / "link.bin");
  fs::create_directory_symlink(outside, staging / "linkdir");
  // A hard link is an ordinary file under another name, so looking for symbolic links does not
  // find it; its link count of 2 gives it away. Taking it in would share its content with the name
  // outside.
  fs::create_hard_link(outside / "secret.bin", staging / "second-name.bin");
  // Opening a FIFO for reading normally waits for a writer, so a backend that opened it like a
  // plain file would hang here instead of failing.
  ASSERT_EQ(0, ::mkfifo((staging / "pipe").c_str(), 0600));
  const std::string absolute = (outside / "secret.bin").string();
  // "@" stands for the absolute path, which is known only once the temporary folder exists. For
  // the empty path the character read here is the terminating zero.
  const std::string path = c.relativePath[0] == '@' ? absolute : c.relativePath;
  // The good file has 13 bytes and the outside one 23. Rows leading outside announce 23, so they
  // cannot be turned away merely for a wrong size.
  const std::size_t size = std::string_view(c.label) == "GoodFile" ? good.size() : secret.size();

  EXPECT_HR(c.expected,
            backend->AdoptFile(KROUnicodeString("s"), staging.string(), path, {size, {}}));

  std::ifstream kept(outside / "secret.bin", std::ios::binary);
  EXPECT_EQ(secret, std::string(std::istreambuf_iterator<char>(kept), {}))
      << "the outside file is untouched";
  // A file taken in leaves the staging folder. After a refusal the good file, the link and the
  // second name must all still be there, whichever of them was asked for.
  if (c.expected == S_OK) {
    EXPECT_EQ(good, Stored(*backend, "s"));
    EXPECT_FALSE(fs::exists(staging / "sub" / "good.bin"));
  } else {
    EXPECT_EQ("<none>", Stored(*backend, "s"));
    EXPECT_TRUE(fs::exists(staging / "sub" / "good.bin"));
    EXPECT_TRUE(fs::is_symlink(staging / "link.bin"));
    EXPECT_TRUE(fs::exists(staging / "second-name.bin"));
  }
  EXPECT_THAT(factory.leftovers(root.path()), testing::IsEmpty());
}

// Three threads write and three read the same name at once. Each read must give one of the two
// streams whole, never a mixture or a cut one.
TEST_P(BackendContract, WritersOfManyThreadsAndReadersOfOneNameSeeWholeStreams) {
  const std::string a = Bytes(150000, 10), b = Bytes(90000, 11);
  // Stored before the threads start, so a reader that finds nothing has met a gap during a
  // replacement, and that counts as a failure.
  ASSERT_HR(S_OK, Put(*backend, "shared", a));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        if (t % 2 == 0) {
          // t is even for writers, so all of them store b in even rounds and a in odd ones, while
          // the threads drift apart and mix the two.
          if (FAILED(Put(*backend, "shared", (round + t) % 2 ? a : b))) ++failures;
          // A name that no other thread uses, so writes to different names also run side by side.
          if (FAILED(Put(*backend, "own_" + std::to_string(t), b))) ++failures;
        } else {
          const std::string seen = Stored(*backend, "shared");
          if (seen != a && seen != b) ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  KROZUBStreamInfo info;
  // Whichever writer came last, the recorded digest must belong to the bytes now stored; a record
  // from one writer beside the bytes of another would fail here.
  ASSERT_HR(S_OK, backend->Stat(KROUnicodeString("shared"), info));
  const std::string last = Stored(*backend, "shared");
  EXPECT_TRUE(info.md5 == Md5Of(last));
  EXPECT_THAT(GetParam().leftovers(root.path()), testing::IsEmpty());
}

TEST_P(BackendContract, WritersAndReadersOutliveTheirBackend) {
  const std::string old = Bytes(3000, 30), single = Bytes(4000, 31);
  ASSERT_HR(S_OK, Put(*backend, "old", old));
  std::unique_ptr<KROZUBStreamReader> reader;
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("old"), reader));
  ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("single"), writer));
  std::unique_ptr<KROZUBStoreBackend> other =
      GetParam().make(root.path());  // the same store, for the checks
  // A second memory backend would start empty, as its data is not in the folder, so it is made to
  // share the first one's streams. Backends that keep their data under root need only the same
  // path.
  if (auto* memory = dynamic_cast<KROZUBMemoryStoreBackend*>(backend.get())) {
    ASSERT_HR(S_OK, memory->Share(other));
  }
  // From here on the reader and the writer have to live on what they hold themselves; a plain
  // pointer back to the backend would dangle.
  backend.reset();

  EXPECT_TRUE(ReadAll(*reader) == old);
  ASSERT_HR(S_OK, writer->Write(single.data(), single.size()));
  ASSERT_HR(S_OK, writer->Commit({single.size(), Md5Of(single)}));
  EXPECT_TRUE(Stored(*other, "single") == single);
  EXPECT_THAT(GetParam().leftovers(root.path()), testing::IsEmpty());
}

// Names a store must refuse, whatever it is asked.
class BackendNames : public testing::TestWithParam<std::tuple<BackendFactory, std::string>> {};

// Each way into the store has to check the name itself, so every one is called with the same bad
// name.
TEST_P(BackendNames, InvalidNamesAreRefusedBeforeAnythingIsTouched) {
  kro_test::TempDir root;
  auto backend = std::get<0>(GetParam()).make(root.path());
  // The parameter is a std::string so that a name can hold a zero byte: the row built from five
  // characters keeps the part after the zero, which a C string would lose.
  const KROUnicodeString name(std::get<1>(GetParam()));
  std::unique_ptr<KROZUBStreamWriter> writer;
  std::unique_ptr<KROZUBStreamReader> reader;
  KROZUBStreamInfo info;
  const auto file = root.path() / "file";
  // A real file of the one byte announced to AdoptFile below, so only the name can be the reason
  // for refusing it. The snapshot includes it and shows that it was not taken.
  std::ofstream(file) << "x";
  const auto before = Tree(root.path());
  EXPECT_HR(E_INVALIDARG, backend->BeginPut(name, writer));
  EXPECT_HR(E_INVALIDARG, backend->Get(name, reader));
  EXPECT_HR(E_INVALIDARG, backend->Stat(name, info));
  KROZUBStatResult entry;
  // Asked for many names, the backend succeeds as a whole and puts the refusal into the entry. The
  // spans treat the two single objects as lists of one.
  EXPECT_HR(S_OK, backend->StatMany(std::span(&name, 1), std::span(&entry, 1)));
  EXPECT_HR(E_INVALIDARG, entry.result);
  EXPECT_HR(E_INVALIDARG, backend->AdoptFile(name, root.str(), "file", {1, {}}));
  EXPECT_HR(E_INVALIDARG, backend->Remove(name));
  EXPECT_TRUE(backend->LocalPath(name).IsEmpty());
  EXPECT_EQ(before, Tree(root.path()));
}

// How a write can go wrong; each leaves no stream, keeps the previous one, leaves nothing.
enum class Failure { NoCommit, WrongDigest, FewerBytes, MoreBytes };

// A stream hashed on the writer's thread, and one long enough to be hashed beside the
// writes (more than one chunk of KROMD5Pipeline), written in pieces.
constexpr std::size_t kSmallStream = 100000;
// 2102152 bytes, written below as eight pieces of 256 KiB and a last one of 5000; the small stream
// goes in a single write.
constexpr std::size_t kLongStream = 2 * 1024 * 1024 + 5000;

// Combines each backend with each failure, with and without an earlier stream of that name, and
// with both sizes, which is 16 runs for one backend.
class BackendFailedWrites
    : public testing::TestWithParam<std::tuple<BackendFactory, Failure, bool, std::size_t>> {};

TEST_P(BackendFailedWrites, LeaveNothingUnderTheNameAndKeepThePreviousStream) {
  const auto& [factory, failure, hadPrevious, size] = GetParam();
  kro_test::TempDir root;
  auto backend = factory.make(root.path());
  const std::string previous = Bytes(5000, 20), bytes = Bytes(size, 21);
  if (hadPrevious) {
    ASSERT_HR(S_OK, Put(*backend, "name", previous));
  }
  {
    // The block ends the writer's life before the final checks. For NoCommit that destruction is
    // itself the event under test.
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("name"), writer));
    constexpr std::size_t kPiece = 256 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      ASSERT_HR(S_OK, writer->Write(bytes.data() + at, std::min(kPiece, bytes.size() - at)));
    }
    switch (failure) {
      case Failure::NoCommit: break;
      case Failure::WrongDigest:
        // The size is right, so only the digest, taken from the previous stream, can cause the
        // refusal.
        EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, writer->Commit({bytes.size(), Md5Of(previous)}));
        break;
      case Failure::FewerBytes:
        // Announces one byte more than was written, such as 100001 for 100000, with the correct
        // digest, so the size alone is wrong.
        EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH, writer->Commit({bytes.size() + 1, Md5Of(bytes)}));
        break;
      case Failure::MoreBytes:
        // Announces one byte less than was written. No digest is given, so the size check cannot
        // lean on one.
        EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH,
                  writer->Commit({bytes.size() - 1, KROMD5::DEFAULT_KROMD5}));
        break;
    }
    // A failed Commit has to clean up at once, while the writer still exists. NoCommit is left out
    // because its unfinished data may stay until the writer is destroyed.
    if (failure != Failure::NoCommit) {
      EXPECT_THAT(factory.leftovers(root.path()), testing::IsEmpty())
          << "right after the failed Commit";
      // The values are now correct, yet the writer must still refuse: what it had gathered is gone
      // after the first failure.
      EXPECT_TRUE(FAILED(writer->Commit({bytes.size(), Md5Of(bytes)})))
          << "a failed writer stays failed";
    }
  }
  // With a previous stream its bytes must still be readable; without one the name must not exist
  // at all, and Stat has to agree in both cases.
  EXPECT_EQ(hadPrevious ? previous : "<none>", Stored(*backend, "name"));
  KROZUBStreamInfo info;
  EXPECT_HR(hadPrevious ? S_OK : STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("name"), info));
  EXPECT_THAT(factory.leftovers(root.path()), testing::IsEmpty());
}

// Gives the test name suffix for the suite that takes the factory alone as its parameter.
std::string FactoryName(const BackendFactory& factory) { return factory.name; }

}  // namespace kro_backend_contract

// Instantiates every contract suite for the factories (a testing::Values of them).
#define KRO_BACKEND_CONTRACT_SUITES(factories)                                                   \
  namespace kro_backend_contract {                                                               \
  INSTANTIATE_TEST_SUITE_P(                                                                      \
      Backends, BackendAdoptPaths,                                                               \
      testing::Combine(                                                                          \
          factories,                                                                             \
          testing::Values(                                                                       \
              AdoptCase{"OutsideTheRoot", "@", E_INVALIDARG},                                    \
              AdoptCase{"ClimbsOut", "../outside/secret.bin", E_INVALIDARG},                     \
              AdoptCase{"ClimbsOutMidway", "sub/../../outside/secret.bin", E_INVALIDARG},        \
              AdoptCase{"DotComponent", "./sub/good.bin", E_INVALIDARG},                         \
              AdoptCase{"EmptyComponent", "sub//good.bin", E_INVALIDARG},                        \
              AdoptCase{"Empty", "", E_INVALIDARG},                                              \
              AdoptCase{"LinkAsTheFile", "link.bin", E_INVALIDARG},                              \
              AdoptCase{"LinkedFolderOnTheWay", "linkdir/secret.bin", E_INVALIDARG},             \
              AdoptCase{"FileWithASecondName", "second-name.bin", E_INVALIDARG},                 \
              AdoptCase{"Fifo", "pipe", E_INVALIDARG}, AdoptCase{"Folder", "sub", E_INVALIDARG}, \
              AdoptCase{"FileAsAFolder", "sub/good.bin/x", E_INVALIDARG},                        \
              AdoptCase{"Missing", "sub/none.bin", STG_E_FILENOTFOUND},                          \
              AdoptCase{"GoodFile", "sub/good.bin", S_OK})),                                     \
      [](const auto& row) {                                                                      \
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).label;    \
      });                                                                                        \
  INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, factories,                                 \
                           [](const auto& p) { return FactoryName(p.param); });                  \
  INSTANTIATE_TEST_SUITE_P(Backends, BackendNames,                                               \
                           testing::Combine(factories,                                           \
                                            testing::Values("", ".hidden", "..", "a/b", "../up", \
                                                            "a b", "a\\b", "caf\xc3\xa9",        \
                                                            "tab\tname", std::string(201, 'x'),  \
                                                            std::string("nul\0x", 5))));         \
  INSTANTIATE_TEST_SUITE_P(                                                                      \
      Backends, BackendFailedWrites,                                                             \
      testing::Combine(factories,                                                                \
                       testing::Values(Failure::NoCommit, Failure::WrongDigest,                  \
                                       Failure::FewerBytes, Failure::MoreBytes),                 \
                       testing::Bool(), testing::Values(kSmallStream, kLongStream)));            \
  }                                                                                              \
  static_assert(true, "a use of the macro ends in ;")
