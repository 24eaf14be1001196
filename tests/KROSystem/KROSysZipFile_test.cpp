#include "KROSysZipFile.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "KROTestSupport.h"

namespace {

constexpr std::uint32_t kUnzipChunk = 2048000;  // the extraction's buffer size

struct Entry {
  std::string name;
  std::string content;
  bool stored = false;  // kept uncompressed, so that its bytes can be found and damaged
};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Writes a zip archive with libzip itself, so the reader is checked against an
// independent writer.
void WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, za) << error;
  for (const Entry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
    ASSERT_NE(nullptr, src);
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(za);
    if (e.stored) {
      ASSERT_EQ(0, zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0));
    }
  }
  ASSERT_EQ(0, zip_close(za)) << zip_strerror(za);
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads the open entry to its end in chunks of chunkSize; the first failing code is
// returned, with what was read before it.
HRESULT ReadAll(KROSysZipFile& zip, std::uint32_t chunkSize, std::string& out) {
  std::vector<char> buffer(chunkSize);
  for (;;) {
    std::uint32_t read = 0;
    const HRESULT hr = zip.ReadBufferInZip(buffer.data(), chunkSize, &read);
    if (FAILED(hr)) return hr;
    if (read == 0) return S_OK;
    EXPECT_LE(read, chunkSize);
    out.append(buffer.data(), read);
  }
}

class KROSysZipFileTest : public testing::Test {
 protected:
  kro_test::TempDir _dir;
  std::string Path(const char* name) const { return (_dir.path() / name).string(); }
};

// --- listing and reading --------------------------------------------------------------

struct ReadCase {
  const char* label;
  std::uint32_t chunk;
};

class KROSysZipFileReadTable : public KROSysZipFileTest,
                               public testing::WithParamInterface<ReadCase> {};

TEST_P(KROSysZipFileReadTable, ListsAndReadsEveryEntryByteForByte) {
  const std::vector<Entry> entries = {
      {"small.txt", "hello zip", false},
      {"empty.bin", "", false},
      {"big-deflated.bin", RandomBytes(5 * 1024 * 1024 + 123, 1), false},
      {"big-stored.bin", RandomBytes(kUnzipChunk * 2 + 7, 2), true},
      {"text-deflated.txt", std::string(3 * 1024 * 1024, 'a'), false},
      // Names are reported as stored: they are lookup keys, never paths here.
      {"../outside.txt", "up", false},
      {"/absolute.txt", "abs", false},
      {"dir/sub/n\xC3\xA9.txt", "nested", false},
  };
  const std::string path = Path("a.zip");
  WriteZip(path, entries);

  KROSysZipFile zip(1);
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(path), 3, 0));
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  ASSERT_HR(S_OK, zip.BrowseZip(names, sizes));
  ASSERT_EQ(entries.size(), names.size());
  ASSERT_EQ(entries.size(), sizes.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].name, names[i].str());
    EXPECT_EQ(entries[i].content.size(), sizes[i]);
    ASSERT_HR(S_OK, zip.OpenFileInZip(names[i], 0, 0));
    std::string content;
    ASSERT_HR(S_OK, ReadAll(zip, GetParam().chunk, content));
    EXPECT_TRUE(content == entries[i].content)
        << "content differs, " << content.size() << " bytes read";
    EXPECT_HR(S_OK, zip.CloseFileInZip());
  }
  EXPECT_HR(S_OK, zip.Close(0));
}

INSTANTIATE_TEST_SUITE_P(Chunks, KROSysZipFileReadTable,
                         testing::Values(ReadCase{"extraction_buffer", kUnzipChunk},
                                         ReadCase{"odd_size", 65537},
                                         ReadCase{"small_prime", 4093}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(KROSysZipFileTest, ReadsStopAtTheDeclaredSizeAndThenAnswerZero) {
  const std::string content = RandomBytes(kUnzipChunk + 10, 3);
  WriteZip(Path("a.zip"), {{"e", content, false}});
  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("a.zip")), 3, 0));
  ASSERT_HR(S_OK, zip.OpenFileInZip("e", 0, 0));
  std::vector<char> buffer(kUnzipChunk);
  std::uint32_t read = 0;
  ASSERT_HR(S_OK, zip.ReadBufferInZip(buffer.data(), kUnzipChunk, &read));
  EXPECT_EQ(kUnzipChunk, read);
  ASSERT_HR(S_OK, zip.ReadBufferInZip(buffer.data(), kUnzipChunk, &read));
  EXPECT_EQ(10u, read);
  for (int i = 0; i < 2; ++i) {
    ASSERT_HR(S_OK, zip.ReadBufferInZip(buffer.data(), kUnzipChunk, &read));
    EXPECT_EQ(0u, read);
  }
}

TEST_F(KROSysZipFileTest, AnArchiveWithoutEntriesListsNothing) {
  WriteZip(Path("empty.zip"), {});
  KROSysZipFile zip;
  // libzip writes no file for an empty archive; a 22-byte end record is the standard form.
  if (!std::filesystem::exists(Path("empty.zip")))
    WriteRaw(Path("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("empty.zip")), 3, 0));
  std::vector<KROUnicodeString> names{"stale"};
  std::vector<std::uint64_t> sizes{42};
  ASSERT_HR(S_OK, zip.BrowseZip(names, sizes));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(sizes.empty());
  EXPECT_HR(S_OK, zip.Close(0));
}

TEST_F(KROSysZipFileTest, OpensThroughASystemPathWithBackslashes) {
  WriteZip(Path("a.zip"), {{"x", "y", false}});
  std::string text = Path("a.zip");
  std::replace(text.begin(), text.end(), '/', '\\');
  const OBRSysPath path(KROUnicodeString{text});
  EXPECT_EQ(Path("a.zip"), path.Native());
  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(path, 3, 0));
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  ASSERT_HR(S_OK, zip.BrowseZip(names, sizes));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ("x", names[0].str());
}

TEST_F(KROSysZipFileTest, ReadsAStreamedArchiveWithDataDescriptors) {
  // zip writing from a pipe cannot seek back, so sizes and CRC follow the data in a data
  // descriptor: the form a streaming writer produces.
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zip command";
  const std::string content = RandomBytes(300000, 9);
  WriteRaw(Path("input"), content);
  const std::string command =
      "cat '" + Path("input") + "' | zip -q - - | cat > '" + Path("streamed.zip") + "'";
  ASSERT_EQ(0, std::system(command.c_str()));
  // General purpose flag bit 3 of the local header: a data descriptor follows the data.
  ASSERT_NE(0, kro_test::ReadFile(Path("streamed.zip")).at(6) & 0x08);
  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("streamed.zip")), 3, 0));
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  ASSERT_HR(S_OK, zip.BrowseZip(names, sizes));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(content.size(), sizes[0]);
  ASSERT_HR(S_OK, zip.OpenFileInZip(names[0], 0, 0));
  std::string back;
  ASSERT_HR(S_OK, ReadAll(zip, kUnzipChunk, back));
  EXPECT_TRUE(back == content);
}

// --- refusals -------------------------------------------------------------------------

TEST_F(KROSysZipFileTest, RefusesMissingNotAZipAndTruncatedArchives) {
  KROSysZipFile zip;
  EXPECT_HR(STG_E_FILENOTFOUND, zip.OpenZip(KROUnicodeString(Path("missing.zip")), 3, 0));

  WriteRaw(Path("text.zip"), "this is not an archive at all, just some text\n");
  EXPECT_HR(E_FAIL, zip.OpenZip(KROUnicodeString(Path("text.zip")), 3, 0));

  WriteZip(Path("whole.zip"), {{"e", RandomBytes(100000, 4), false}});
  const std::string whole = kro_test::ReadFile(Path("whole.zip"));
  WriteRaw(Path("cut.zip"), whole.substr(0, whole.size() / 2));
  EXPECT_HR(E_FAIL, zip.OpenZip(KROUnicodeString(Path("cut.zip")), 3, 0));

  EXPECT_HR(E_FAIL, zip.OpenZip(KROUnicodeString(_dir.str()), 3, 0));
  EXPECT_HR(E_INVALIDARG, zip.OpenZip(KROUnicodeString(""), 3, 0));
  EXPECT_HR(E_INVALIDARG, zip.OpenZip(KROUnicodeString(Path("whole.zip")), 1, 0));

  // After all these refusals the object still opens a good archive.
  EXPECT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("whole.zip")), 3, 0));
}

// A 32-bit field of the central directory set to 0xFFFFFFFF, the zip64 mark, without the
// zip64 extra field that would hold the value: libzip answers "no such file" for it.
TEST_F(KROSysZipFileTest, ADamagedArchiveIsNotReportedAsMissing) {
  WriteZip(Path("whole.zip"), {{"e", RandomBytes(1000, 5), false}});
  const std::string whole = kro_test::ReadFile(Path("whole.zip"));
  const std::size_t central = whole.find("PK\x01\x02");
  ASSERT_NE(std::string::npos, central);
  // Offsets in a central directory record: compressed size, size, local header offset.
  for (const std::size_t field : {20u, 24u, 42u}) {
    std::string damaged = whole;
    damaged.replace(central + field, 4, "\xFF\xFF\xFF\xFF");
    WriteRaw(Path("damaged.zip"), damaged);
    KROSysZipFile zip;
    EXPECT_HR(E_FAIL, zip.OpenZip(KROUnicodeString(Path("damaged.zip")), 3, 0))
        << "field at " << field;
  }
}

TEST_F(KROSysZipFileTest, OpeningTwiceIsRefusedUntilClosed) {
  WriteZip(Path("a.zip"), {{"e", "1", false}});
  WriteZip(Path("b.zip"), {{"f", "2", false}});
  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("a.zip")), 3, 0));
  EXPECT_HR(STG_E_INVALIDFUNCTION, zip.OpenZip(KROUnicodeString(Path("b.zip")), 3, 0));
  // The first archive is still the open one.
  EXPECT_HR(S_OK, zip.OpenFileInZip("e", 0, 0));
  EXPECT_HR(S_OK, zip.Close(0));
  EXPECT_HR(S_FALSE, zip.Close(0));
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("b.zip")), 3, 0));
  EXPECT_HR(S_OK, zip.OpenFileInZip("f", 0, 0));

  // A second object reads the same archive independently.
  KROSysZipFile other;
  ASSERT_HR(S_OK, other.OpenZip(KROUnicodeString(Path("b.zip")), 3, 0));
  ASSERT_HR(S_OK, other.OpenFileInZip("f", 0, 0));
  std::string content;
  EXPECT_HR(S_OK, ReadAll(other, 16, content));
  EXPECT_EQ("2", content);
}

TEST_F(KROSysZipFileTest, EntryOperationsNeedTheRightState) {
  WriteZip(Path("a.zip"), {{"e", "content", false}, {"f", "more", false}});
  KROSysZipFile zip;
  char buffer[8];
  std::uint32_t read = 99;
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  EXPECT_HR(STG_E_INVALIDHANDLE, zip.BrowseZip(names, sizes));
  EXPECT_HR(STG_E_INVALIDHANDLE, zip.OpenFileInZip("e", 0, 0));
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("a.zip")), 3, 0));

  EXPECT_HR(E_FAIL, zip.OpenFileInZip("missing", 0, 0));
  EXPECT_HR(E_FAIL, zip.OpenFileInZip("E", 0, 0));  // names are exact
  EXPECT_HR(STG_E_INVALIDHANDLE, zip.ReadBufferInZip(buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
  EXPECT_HR(STG_E_INVALIDHANDLE, zip.CloseFileInZip());

  ASSERT_HR(S_OK, zip.OpenFileInZip("e", 0, 0));
  EXPECT_HR(STG_E_INVALIDFUNCTION, zip.OpenFileInZip("f", 0, 0));
  EXPECT_HR(E_INVALIDARG, zip.ReadBufferInZip(buffer, sizeof buffer, nullptr));
  EXPECT_HR(E_INVALIDARG, zip.ReadBufferInZip(nullptr, sizeof buffer, &read));
  // Closing an entry before its end is allowed; the next one then opens.
  ASSERT_HR(S_OK, zip.ReadBufferInZip(buffer, 3, &read));
  EXPECT_EQ(3u, read);
  EXPECT_HR(S_OK, zip.CloseFileInZip());
  ASSERT_HR(S_OK, zip.OpenFileInZip("f", 0, 0));
  std::string content;
  EXPECT_HR(S_OK, ReadAll(zip, 2, content));
  EXPECT_EQ("more", content);
  // Closing the archive closes the open entry too.
  EXPECT_HR(S_OK, zip.Close(0));
  EXPECT_HR(STG_E_INVALIDHANDLE, zip.ReadBufferInZip(buffer, sizeof buffer, &read));
}

// --- damaged entries ------------------------------------------------------------------

// Overwrites bytes of the archive file at the position where marker first occurs.
void Patch(const std::string& path, const std::string& marker, std::size_t delta,
           const std::string& bytes) {
  std::string data = kro_test::ReadFile(path);
  const std::size_t at = data.find(marker);
  ASSERT_NE(std::string::npos, at);
  data.replace(at + delta, bytes.size(), bytes);
  WriteRaw(path, data);
}

std::string Le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

struct DamageCase {
  const char* label;
  std::uint32_t chunk;
};

class KROSysZipFileDamageTable : public KROSysZipFileTest,
                                 public testing::WithParamInterface<DamageCase> {};

TEST_P(KROSysZipFileDamageTable, ACrcDamagedEntryIsReportedAndItsNeighboursStillRead) {
  std::string payload = RandomBytes(3 * 1024 * 1024, 5);
  const std::string marker = "<<MARKER-OF-THE-DAMAGED-ENTRY>>";
  payload.replace(1000, marker.size(), marker);
  WriteZip(Path("a.zip"), {{"good-before", "fine", false},
                           {"damaged", payload, true},
                           {"good-after", "also fine", false}});
  // One byte of the stored data changes; sizes and headers stay consistent.
  Patch(Path("a.zip"), marker, 3, "X");

  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("a.zip")), 3, 0));
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  ASSERT_HR(S_OK, zip.BrowseZip(names, sizes));
  ASSERT_HR(S_OK, zip.OpenFileInZip("damaged", 0, 0));
  std::string content;
  EXPECT_HR(E_FAIL, ReadAll(zip, GetParam().chunk, content));
  // The failure comes no later than with the last declared byte: a caller that stops
  // reading at the declared size still sees it.
  EXPECT_LT(content.size(), payload.size());
  EXPECT_HR(E_FAIL, zip.CloseFileInZip());

  for (const char* name : {"good-before", "good-after"}) {
    ASSERT_HR(S_OK, zip.OpenFileInZip(name, 0, 0));
    std::string good;
    EXPECT_HR(S_OK, ReadAll(zip, GetParam().chunk, good));
    EXPECT_FALSE(good.empty());
    EXPECT_HR(S_OK, zip.CloseFileInZip());
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, KROSysZipFileDamageTable,
                         testing::Values(DamageCase{"extraction_buffer", kUnzipChunk},
                                         DamageCase{"larger_than_entry", 8 * 1024 * 1024},
                                         DamageCase{"small", 4096}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(KROSysZipFileTest, ADamagedCompressedEntryIsReported) {
  const std::string payload = std::string(2 * 1024 * 1024, 'z') + RandomBytes(200000, 6);
  WriteZip(Path("a.zip"), {{"deflated", payload, false}});
  std::string data = kro_test::ReadFile(Path("a.zip"));
  // Flip bytes in the middle of the compressed data (well past the 30-byte local header).
  for (std::size_t i = data.size() / 3; i < data.size() / 3 + 16; ++i) data[i] ^= 0x5A;
  WriteRaw(Path("a.zip"), data);

  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("a.zip")), 3, 0));
  ASSERT_HR(S_OK, zip.OpenFileInZip("deflated", 0, 0));
  std::string content;
  EXPECT_HR(E_FAIL, ReadAll(zip, kUnzipChunk, content));
}

TEST_F(KROSysZipFileTest, AnEntryLongerThanItDeclaresIsReported) {
  const std::string payload = "0123456789abcdefghij";
  WriteZip(Path("a.zip"), {{"long", payload, true}});
  // Declare 10 bytes in both headers (the uncompressed size of the local header is at
  // offset 22, that of the central header at 24); 20 bytes of data stay behind it.
  Patch(Path("a.zip"), "PK\x03\x04", 22, Le32(10));
  Patch(Path("a.zip"), "PK\x01\x02", 24, Le32(10));

  KROSysZipFile zip;
  ASSERT_HR(S_OK, zip.OpenZip(KROUnicodeString(Path("a.zip")), 3, 0));
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  ASSERT_HR(S_OK, zip.BrowseZip(names, sizes));
  ASSERT_EQ(1u, sizes.size());
  EXPECT_EQ(10u, sizes[0]);
  ASSERT_HR(S_OK, zip.OpenFileInZip("long", 0, 0));
  char buffer[64];
  std::uint32_t read = 0;
  EXPECT_HR(E_FAIL, zip.ReadBufferInZip(buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
}

}  // namespace
