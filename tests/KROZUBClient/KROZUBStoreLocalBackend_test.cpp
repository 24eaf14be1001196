// What is particular to the local directory store: its action URLs, its layout, its
// records beside the streams, moves across file systems, and full or read-only disks.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "KROZUBLocalStoreBackend.h"
#include "KROZUBStoreFiles.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Entries;
using kro_store_test::Md5Of;
using kro_store_test::ScopedTmpfs;

// There are three outcomes: S_OK with a backend, E_INVALIDARG for a file URL that is not
// acceptable, and S_FALSE for an address that is not a file URL. S_FALSE counts as success for
// SUCCEEDED yet gives no backend, so callers must compare with S_OK.
struct UrlCase {
  const char* url;
  HRESULT expected;
  const char* directory;  // when accepted
};

class LocalStoreUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(LocalStoreUrls, OnlyAbsoluteFileUrlsWithoutParentStepsAreServed) {
  std::unique_ptr<KROZUBStoreBackend> backend;
  ASSERT_HR(GetParam().expected, KROZUBLocalStoreBackend::FromActionUrl(KROUnicodeString(GetParam().url), backend));
  if (GetParam().expected == S_OK) {
    ASSERT_NE(nullptr, backend);
    // The cast relies on FromActionUrl making a KROZUBLocalStoreBackend whenever it answers S_OK.
    EXPECT_EQ(GetParam().directory, static_cast<KROZUBLocalStoreBackend&>(*backend).Directory());
  } else {
    EXPECT_EQ(nullptr, backend);
  }
}

// Trailing slashes are dropped, but the root stays "/". Two dots are refused only as a whole step
// of the path: x..y is an ordinary name, while /srv/.. is not accepted.
INSTANTIATE_TEST_SUITE_P(
    Urls, LocalStoreUrls,
    testing::Values(UrlCase{"file:///srv/main", S_OK, "/srv/main"},
                    UrlCase{"file:///srv/main//", S_OK, "/srv/main"},
                    UrlCase{"file:///srv/my store/x..y", S_OK, "/srv/my store/x..y"},
                    UrlCase{"file:///", S_OK, "/"},
                    UrlCase{"file:relative/dir", E_INVALIDARG, ""},
                    UrlCase{"file:/single/slash", E_INVALIDARG, ""},
                    UrlCase{"file://host/share", E_INVALIDARG, ""},
                    UrlCase{"file://", E_INVALIDARG, ""},
                    UrlCase{"file:///srv/../etc", E_INVALIDARG, ""},
                    UrlCase{"file:///srv/..", E_INVALIDARG, ""},
                    UrlCase{"http://server/store", S_FALSE, ""},
                    UrlCase{"", S_FALSE, ""}));

// dir lies two levels below the temporary root and neither level exists yet, so the first write
// has to make both. backend is built from dir and must stay declared after it.
struct LocalStore : testing::Test {
  kro_test::TempDir root;
  std::filesystem::path dir = root.path() / "deep" / "store";
  KROZUBLocalStoreBackend backend{dir.string()};

  // Writes in one piece and gives the MD5 only at Commit. After a failure the later steps are
  // skipped and the first failing code is returned.
  HRESULT Put(const std::string& name, const std::string& bytes) {
    std::unique_ptr<KROZUBStreamWriter> writer;
    HRESULT hr = backend.BeginPut(KROUnicodeString(name), writer);
    if (SUCCEEDED(hr)) hr = writer->Write(bytes.data(), bytes.size());
    if (SUCCEEDED(hr)) hr = writer->Commit({bytes.size(), Md5Of(bytes)});
    return hr;
  }
  KROZUBStreamInfo StatOf(const std::string& name) {
    KROZUBStreamInfo info;
    EXPECT_HR(S_OK, backend.Stat(KROUnicodeString(name), info));
    return info;
  }
  // The record of a.pdf_0f is .meta/a.pdf_0f.json: the suffix is added to the full name, not put
  // in place of its extension.
  std::filesystem::path Record(const std::string& name) { return dir / ".meta" / (name + ".json"); }
};

TEST_F(LocalStore, StreamsAreFilesOfTheirNameWithARecordBeside) {
  EXPECT_FALSE(std::filesystem::exists(dir)) << "nothing is made before the first write";
  KROZUBStreamInfo info;
  // A store whose directory does not exist answers like one that lacks the stream.
  EXPECT_HR(STG_E_FILENOTFOUND, backend.Stat(KROUnicodeString("a"), info));

  const std::string bytes = Bytes(3000, 1);
  ASSERT_HR(S_OK, Put("a.pdf_0f", bytes));
  // Comparing the whole set also shows that no temporary file is left after the Commit.
  EXPECT_EQ((std::set<std::string>{".meta", "a.pdf_0f"}), Entries(dir));
  std::ifstream file(dir / "a.pdf_0f", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == bytes);
  EXPECT_EQ((dir / "a.pdf_0f").string(), backend.LocalPath(KROUnicodeString("a.pdf_0f")).str());

  std::ifstream recordFile(Record("a.pdf_0f"));
  const nlohmann::json record = nlohmann::json::parse(recordFile);
  EXPECT_EQ(3000u, record.at("size").get<std::uint64_t>());
  EXPECT_EQ(KROZUBStoreFiles::ToHex(Md5Of(bytes)), record.at("md5").get<std::string>());
}

TEST_F(LocalStore, AStreamWhoseRecordIsLostOrStaleIsDescribedFromItsBytes) {
  // Both versions are 4000 bytes long, so the size alone cannot reveal that the record is stale.
  const std::string old = Bytes(4000, 1), current = Bytes(4000, 2);
  ASSERT_HR(S_OK, Put("s", old));
  // A crash after the rename of a new version but before its record: the file is new,
  // the record still describes the old one.
  std::ofstream(dir / ".tmp-crash", std::ios::binary) << current;
  // The rename replaces the stream behind the backend's back, leaving the old record in place.
  std::filesystem::rename(dir / ".tmp-crash", dir / "s");
  EXPECT_TRUE(StatOf("s").md5 == Md5Of(current));
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend.Get(KROUnicodeString("s"), reader));
  EXPECT_TRUE(reader->Info().md5 == Md5Of(current));
  // ... and the record was written again.
  std::ifstream recordFile(Record("s"));
  EXPECT_EQ(KROZUBStoreFiles::ToHex(Md5Of(current)), nlohmann::json::parse(recordFile).at("md5").get<std::string>());

  // The same answer is due when the record is missing and, below, when it cannot be parsed:
  // neither may turn into an error.
  std::filesystem::remove(Record("s"));
  EXPECT_TRUE(StatOf("s").md5 == Md5Of(current));
  std::ofstream(Record("s")) << "{not json";
  EXPECT_TRUE(StatOf("s").md5 == Md5Of(current));
  EXPECT_EQ(4000u, StatOf("s").size);
}

TEST_F(LocalStore, AFileMovedInFromAnotherFileSystemIsCopiedWhole) {
  // A mount of its own makes this a different file system, where a plain rename cannot work and
  // the bytes have to be copied. Its 4 MiB hold the 1.5 MB file.
  ScopedTmpfs other("size=4m");
  KRO_REQUIRE_TMPFS(other);
  const std::string bytes = Bytes(1500000, 7);
  // In the first round the default KROMD5 is passed in place of the real digest, and the store
  // must still report the right one.
  for (const bool digestKnown : {false, true}) {
    const auto source = other.path() / "staged.bin";
    std::ofstream(source, std::ios::binary) << bytes;
    const std::string name = digestKnown ? "known" : "unknown";
    ASSERT_HR(S_OK, backend.AdoptFile(KROUnicodeString(name), other.path().string(), "staged.bin",
                                      {bytes.size(), digestKnown ? Md5Of(bytes) : KROMD5::DEFAULT_KROMD5}));
    // A copy alone is not enough: as with a rename, the source must be gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_TRUE(StatOf(name).md5 == Md5Of(bytes));
    std::ifstream file(dir / name, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == bytes);
  }
  EXPECT_EQ((std::set<std::string>{".meta", "known", "unknown"}), Entries(dir));
}

TEST_F(LocalStore, WithoutItsRecordsTheStoreStillAnswersRight) {
  ASSERT_HR(S_OK, Put("x", "previous"));
  std::filesystem::remove_all(dir / ".meta");  // records are a cache of what the bytes say
  const std::string bytes = Bytes(1000, 7);
  ASSERT_HR(S_OK, Put("x", bytes));
  EXPECT_TRUE(StatOf("x").md5 == Md5Of(bytes));
  EXPECT_EQ(1000u, StatOf("x").size);
  // The record directory is not made again by the later Put or by Stat, yet both answers above are
  // right.
  EXPECT_EQ((std::set<std::string>{"x"}), Entries(dir));
}

// The disk is mounted before dir and backend are set up from its path. 64 KiB are enough for the
// 1000-byte stream but far too little for the 256 KiB one.
struct SmallDisk : testing::Test {
  ScopedTmpfs disk{"size=64k"};
  std::filesystem::path dir = disk.path() / "store";
  KROZUBLocalStoreBackend backend{dir.string()};
};

TEST_F(SmallDisk, AFullDiskFailsTheWriteAndKeepsThePreviousStream) {
  KRO_REQUIRE_TMPFS(disk);
  const std::string small = Bytes(1000, 1), big = Bytes(256 * 1024, 2);
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend.BeginPut(KROUnicodeString("s"), writer));
  ASSERT_HR(S_OK, writer->Write(small.data(), small.size()));
  ASSERT_HR(S_OK, writer->Commit({small.size(), Md5Of(small)}));

  ASSERT_HR(S_OK, backend.BeginPut(KROUnicodeString("s"), writer));
  HRESULT hr = S_OK;
  // Sends up to 16 pieces of 16384 bytes and stops at the first failure. Should all writes
  // succeed, the Commit below has to report the full disk.
  for (std::size_t at = 0; at < big.size() && SUCCEEDED(hr); at += 16384) {
    hr = writer->Write(big.data() + at, 16384);
  }
  if (SUCCEEDED(hr)) hr = writer->Commit({big.size(), Md5Of(big)});
  EXPECT_HR(STG_E_MEDIUMFULL, hr);
  // The writer is let go before the directory is listed, because an unfinished write may keep its
  // temporary file until then.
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
  // Done only after the first stream is committed, so there is something left to read.
  ASSERT_TRUE(disk.RemountReadOnly());

  EXPECT_HR(STG_E_ACCESSDENIED, backend.BeginPut(KROUnicodeString("t"), writer));
  // writer still held the finished first writer, so the failing BeginPut must have cleared it.
  EXPECT_EQ(nullptr, writer);
  // Here the store's directory is missing too, so making it is what the disk refuses; the code
  // must be the same as for an existing store.
  KROZUBLocalStoreBackend fresh((disk.path() / "never").string());
  EXPECT_HR(STG_E_ACCESSDENIED, fresh.BeginPut(KROUnicodeString("t"), writer));
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend.Stat(KROUnicodeString("s"), info));
  EXPECT_TRUE(info.md5 == Md5Of(bytes));
}

}  // namespace
