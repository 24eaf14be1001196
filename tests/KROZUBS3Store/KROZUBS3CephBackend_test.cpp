// What the S3 backend adds to the contract: multipart streams, what an object store can
// get wrong behind the backend's back, and how the service's refusals read.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KROThreadError.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBS3StoreBackend.h"
#include "KROZUBS3StoreBatch.h"
#include "KROZUBS3StreamReader.h"
#include "KROZUBS3StreamWriter.h"
#include "KROZUBS3TestCluster.h"
#include "KROZUBS3WholePut.h"
#include "KROZUBS3Xml.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Md5Of;

// Two parts and a bit: the writer's buffer is sent twice before Commit.
constexpr std::size_t kMultipart = 2 * KROZUBS3StreamWriter::kPartSize + 12345;

// Reads until a Read succeeds with zero bytes, which marks the end. On a failure it returns what
// came before, so a caller must check hr as well as the bytes.
std::string ReadAll(KROZUBStreamReader& reader, HRESULT& hr) {
  std::string bytes;
  std::vector<char> buffer(300000);
  for (;;) {
    std::size_t got = 0;
    hr = reader.Read(buffer.data(), buffer.size(), &got);
    if (FAILED(hr) || got == 0) return bytes;
    bytes.append(buffer.data(), got);
  }
}

// The base of the tests that need a working store. The backend is what is tested; the connection
// points at the same prefix and lets a test list or write objects without going through the
// backend.
class S3Backend : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // A store of its own for each test of each run, also on a cluster kept between runs.
    std::string test = info->name();
    // A parameterized test has a slash in its name, such as
    // "StreamsAppearWholeOrLeaveNoUploadBehind/0", which would add a level to the prefix.
    std::replace(test.begin(), test.end(), '/', '_');
    prefix = "s3/" + test + "-" + std::to_string(::getpid());
    connection = kro_s3_test::ConnectionTo(prefix);
    ASSERT_HR(S_OK, KROZUBS3StoreBackend::Open(kro_s3_test::StoreUrl(prefix),
                                               kro_s3_test::TheCluster().credentials, backend));
  }

  // Keys of staged objects and of unfinished uploads under the prefix.
  std::vector<std::string> Leftovers() { return kro_s3_test::Leftovers(*connection); }

  // Puts bytes under name behind the backend's back, with the given headers.
  HRESULT RawPut(const std::string& name, const std::string& bytes,
                 const std::vector<std::string>& headers) {
    // KeyOf places the name under the store's prefix, where the backend looks for it. No record is
    // added, so an object has only the metadata given in headers.
    KROZUBS3Request request(*connection, "PUT", connection->KeyOf(name));
    for (const auto& header : headers) request.AddHeader(header);
    request.SendBytes(bytes.data(), bytes.size());
    KROZUBS3Reply reply;
    return request.Perform(reply, "Putting", KROUnicodeString(name));
  }

  std::string prefix;
  std::shared_ptr<const KROZUBS3Connection> connection;
  std::unique_ptr<KROZUBStoreBackend> backend;
};

// How a multipart writer ends: committed alone or in a batch, dropped, or refused.
enum class End { Commit, BatchCommit, Dropped, WrongDigest, BatchDropped };

// Each value of End runs the same long stream through a writer and differs only in how that
// writer, or its batch, is finished.
class S3Multipart : public S3Backend, public testing::WithParamInterface<End> {};

// While the stream is being written one upload must exist. After the ending none may be left, and
// the stream must be readable in full or not found at all.
TEST_P(S3Multipart, StreamsAppearWholeOrLeaveNoUploadBehind) {
  const End end = GetParam();
  const std::string bytes = Bytes(kMultipart, 7);
  std::unique_ptr<KROZUBStoreBatch> batch;
  std::unique_ptr<KROZUBStreamWriter> writer;
  const bool batched = end == End::BatchCommit || end == End::BatchDropped;
  if (batched) {
    ASSERT_HR(S_OK, backend->BeginBatch(batch));
    ASSERT_HR(S_OK, batch->BeginPut(KROUnicodeString("big"), writer));
  } else {
    ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("big"), writer));
  }
  constexpr std::size_t kPiece = 1 << 20;
  // The stream is fed in pieces of 1 MiB, and std::min cuts the last one to what is left.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    ASSERT_HR(S_OK, writer->Write(bytes.data() + at, std::min(kPiece, bytes.size() - at)));
  }
  EXPECT_THAT(Leftovers(), testing::SizeIs(1)) << "the upload is under way";
  KROZUBStreamInfo info;
  switch (end) {
    case End::Commit: ASSERT_HR(S_OK, writer->Commit({bytes.size(), Md5Of(bytes)})); break;
    case End::WrongDigest:
      // The size is right and only the digest is wrong, so the refusal can come from nothing but
      // the digest.
      EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, writer->Commit({bytes.size(), Md5Of("other")}));
      break;
    case End::BatchCommit: {
      // The default digest stands for none given: the commit passes, and the Stat at the end must
      // still show the MD5 of the bytes, which the writer therefore works out itself.
      ASSERT_HR(S_OK, writer->Commit({bytes.size(), KROMD5::DEFAULT_KROMD5}));
      EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("big"), info))
          << "not visible before the batch's Commit";
      std::vector<KROZUBBatchResult> results;
      ASSERT_HR(S_OK, batch->Commit(results));
      break;
    }
    case End::BatchDropped:
      ASSERT_HR(S_OK, writer->Commit({bytes.size(), KROMD5::DEFAULT_KROMD5}));
      // The writer has committed into the batch, so letting it go must not publish anything.
      // Destroying the batch without its Commit is what drops the stream.
      writer.reset();
      batch.reset();
      break;
    case End::Dropped: break;
  }
  // For End::Dropped this destruction is what removes the unfinished upload, so the leftovers can
  // only be checked after it.
  writer.reset();
  EXPECT_THAT(Leftovers(), testing::IsEmpty());
  const bool stored = end == End::Commit || end == End::BatchCommit;
  ASSERT_HR(stored ? S_OK : STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("big"), info));
  if (!stored) return;
  EXPECT_EQ(bytes.size(), info.size);
  EXPECT_TRUE(info.md5 == Md5Of(bytes)) << "the record, not the multipart ETag";
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("big"), reader));
  constexpr std::uint64_t kSkipped = 5 * 1024 * 1024 + 17;
  // The skip leaves the reader at byte 5242897, off any round boundary, so a range start that is
  // rounded or off by one would show in the comparison.
  ASSERT_HR(S_OK, reader->Skip(kSkipped));
  HRESULT hr = S_OK;
  // ReadAll sets hr while the bytes are compared, and the next line checks it. Comparing inside
  // EXPECT_TRUE keeps a mismatch from printing megabytes.
  EXPECT_TRUE(ReadAll(*reader, hr) == bytes.substr(kSkipped)) << "ranged GETs from a skip";
  EXPECT_HR(S_OK, hr);
}

// The rows have no names of their own, so the tests end in /0 to /4, which SetUp turns into _0 to
// _4 for the prefix.
INSTANTIATE_TEST_SUITE_P(Ends, S3Multipart,
                         testing::Values(End::Commit, End::BatchCommit, End::Dropped,
                                         End::WrongDigest, End::BatchDropped));

// Fills a batch exactly to its memory bound and then adds one stream more, watching after each
// commit whether anything has reached the service.
TEST_F(S3Backend, BatchesHoldSmallStreamsInMemoryUpToTheirBoundAndStageTheRest) {
  // Streams of one full buffer each: the bound holds a whole number of them, and the
  // first beyond it is staged.
  constexpr std::size_t kHeld = KROZUBS3StoreBatch::kHeldBytes / KROZUBS3StreamWriter::kPartSize;
  std::vector<std::string> contents;
  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, backend->BeginBatch(batch));
  // The <= is meant: streams 0 to kHeld - 1 fill the bound, and stream kHeld is the one that has
  // to be staged.
  for (std::size_t i = 0; i <= kHeld; ++i) {
    // Each stream gets its own seed, so contents stored under a wrong name show up in the digest
    // check below.
    contents.push_back(Bytes(KROZUBS3StreamWriter::kPartSize, static_cast<unsigned>(i)));
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, batch->BeginPut(KROUnicodeString("s_" + std::to_string(i)), writer));
    ASSERT_HR(S_OK, writer->Write(contents.back().data(), contents.back().size()));
    ASSERT_HR(S_OK, writer->Commit({contents.back().size(), KROMD5::DEFAULT_KROMD5}));
    EXPECT_THAT(Leftovers(), testing::SizeIs(i < kHeld ? 0 : 1))
        << "nothing sent for a held stream, one staged object past the bound";
  }
  KROZUBStreamInfo info;
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("s_0"), info));
  std::vector<KROZUBBatchResult> results;
  // Commit has two kinds of entries to finish here, the held streams it must send and the staged
  // one it must publish, and the results must not show the difference.
  ASSERT_HR(S_OK, batch->Commit(results));
  ASSERT_EQ(contents.size(), results.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const KROUnicodeString name("s_" + std::to_string(i));
    EXPECT_EQ(name.str(), results[i].name.str()) << "in commit order";
    EXPECT_HR(S_OK, results[i].result);
    ASSERT_HR(S_OK, backend->Stat(name, info));
    EXPECT_TRUE(info.md5 == Md5Of(contents[i])) << name.str();
  }
  EXPECT_THAT(Leftovers(), testing::IsEmpty());
}

// Plants leftovers of this store and of one nested under it, takes the time, starts a live writer,
// and then sweeps with that time. Only this store's older leftovers may go.
TEST_F(S3Backend, LeftoversOfAnEarlierProcessAreRemovedAndLiveUploadsKept) {
  // Left by hand: staged objects, uploads of a stream and of a staged key; and what is
  // another store's, under a longer prefix: a staged object and an upload.
  const std::string stagedKey = KROZUBS3StagedObject::KeyPrefix(*connection) + std::string(32, 'a');
  ASSERT_HR(S_OK, RawPut(".tmp/" + std::string(32, 'a'), "x", {}));
  // Does not have the 32-character name of the other staged objects, but lies under the same
  // prefix and must be swept too.
  ASSERT_HR(S_OK, RawPut(".tmp/of-another-form", "x", {}));
  ASSERT_HR(S_OK, RawPut("other/.tmp/" + std::string(32, 'a'), "x", {}));
  // Starts a multipart upload and walks away: no part is sent, and it is neither completed nor
  // aborted, as after a process that died.
  const auto begin = [&](const std::string& key) {
    KROZUBS3Request request(*connection, "POST", key, "uploads=");
    KROZUBS3Reply reply;
    EXPECT_HR(S_OK, request.Perform(reply, "Starting", KROUnicodeString()));
  };
  begin(connection->KeyOf("doc_1"));
  begin(stagedKey);
  begin(connection->KeyOf("other/doc_1"));
  // The cut: what began after it is at work now (the service keeps milliseconds).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The cut is read from this machine's clock while the service stamps uploads with its own, so
  // the two must agree to within the 20 ms on either side.
  const auto cut = std::chrono::system_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One byte more than a part, so the Write already sends something and the live upload exists
  // when the sweep runs.
  const std::string bytes = Bytes(KROZUBS3StreamWriter::kPartSize + 1, 9);
  std::unique_ptr<KROZUBStreamWriter> live;
  ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("live"), live));
  ASSERT_HR(S_OK, live->Write(bytes.data(), bytes.size()));

  KROZUBS3Swept swept;
  ASSERT_HR(S_OK,
            KROZUBS3StoreBackend::RemoveLeftovers(
                kro_s3_test::StoreUrl(prefix), kro_s3_test::TheCluster().credentials, cut, swept));
  // Two staged objects: the one with the 32-character name and the one of another form. The third
  // lies under "other/" and does not count.
  EXPECT_EQ(2u, swept.staged);
  // The uploads of doc_1 and of the staged key. That of other/doc_1 belongs to another store, and
  // the live one began after the cut.
  EXPECT_EQ(2u, swept.uploads);
  EXPECT_EQ(0u, swept.failed);
  EXPECT_TRUE(swept.finished);
  const std::vector<std::string> left = Leftovers();
  // The live stream was begun without its record, so its upload runs under a staged key. The rest
  // of that key is not known here, hence the match on the prefix alone.
  EXPECT_THAT(left,
              testing::UnorderedElementsAre(
                  "upload " + connection->KeyOf("other/doc_1"),
                  testing::StartsWith("upload " + KROZUBS3StagedObject::KeyPrefix(*connection))))
      << "the live writer's upload stays";
  // Asked for directly by its key, because the list above does not show the other store's staged
  // object and so could not tell whether it was removed.
  KROZUBS3Request other(*connection, "HEAD",
                        connection->KeyOf("other/.tmp/" + std::string(32, 'a')));
  KROZUBS3Reply reply;
  EXPECT_HR(S_OK, other.Perform(reply, "Describing", KROUnicodeString()))
      << "another store's staged object stays";
  // The writer can still finish, which shows that the sweep took nothing it depends on.
  ASSERT_HR(S_OK, live->Commit({bytes.size(), Md5Of(bytes)}));
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend->Stat(KROUnicodeString("live"), info));
  EXPECT_EQ(bytes.size(), info.size);
}

TEST_F(S3Backend, StagedObjectsBeyondTheCopyLimitAreCopiedPartByPart) {
  // The limit lowered to one part of the writer (the service's smallest part is 5 MiB):
  // three parts, the last one short.
  constexpr std::uint64_t kLimit = KROZUBS3StreamWriter::kPartSize;
  const std::string bytes = Bytes(kMultipart, 8);
  const KROZUBStreamInfo record{bytes.size(), Md5Of(bytes)};
  {
    KROZUBS3StagedObject staged(connection, KROUnicodeString("copied"));
    // One plain PUT under the staged key brings the bytes to the service, so the parts come from
    // Publish alone and not from the upload.
    ASSERT_HR(S_OK, KROZUBS3WholePut::Put(*connection, staged.Key(), bytes.data(), bytes.size(),
                                          record, "Staging", KROUnicodeString("copied")));
    // With the limit at one part, 2 * kPartSize + 12345 bytes are copied as two full ranges and a
    // last one of 12345 bytes.
    ASSERT_HR(S_OK, staged.Publish(record, kLimit)) << KROThreadError::Text().str();
  }
  EXPECT_THAT(Leftovers(), testing::IsEmpty());
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("copied"), reader));
  EXPECT_TRUE(reader->Info().md5 == record.md5) << "the record given when the upload began";
  HRESULT hr = S_OK;
  EXPECT_TRUE(ReadAll(*reader, hr) == bytes);
  EXPECT_HR(S_OK, hr);
}

// How a writer of a long stream announced in full ends.
enum class Announced { Alone, InABatch, OtherBytes, BatchDropped };

// The counterpart of S3Multipart for streams whose size and digest are passed to BeginPut. The
// record is then known from the start, so no staged copy is needed to add it at the end.
class S3AnnouncedStreams : public S3Backend, public testing::WithParamInterface<Announced> {};

TEST_P(S3AnnouncedStreams, GoStraightUnderTheirNameAndAppearOnlyWhenRight) {
  const Announced end = GetParam();
  const std::string bytes = Bytes(kMultipart, 11);
  // For OtherBytes the announced size is still right and only the digest belongs to another
  // stream, so a check of the length alone would let it pass.
  const KROZUBStreamInfo announced{bytes.size(), Md5Of(end == Announced::OtherBytes ? "x" : bytes)};
  std::unique_ptr<KROZUBStoreBatch> batch;
  std::unique_ptr<KROZUBStreamWriter> writer;
  const bool batched = end == Announced::InABatch || end == Announced::BatchDropped;
  if (batched) {
    ASSERT_HR(S_OK, backend->BeginBatch(batch));
    ASSERT_HR(S_OK, batch->BeginPut(KROUnicodeString("big"), &announced, writer));
  } else {
    ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("big"), &announced, writer));
  }
  ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
  // The upload's key is the stream's own name. An upload in progress is not an object, so the name
  // still reads as not found until the upload is completed.
  EXPECT_THAT(Leftovers(), testing::ElementsAre("upload " + connection->KeyOf("big")))
      << "no staged copy";
  KROZUBStreamInfo info;
  // No digest is given here, so what the writer compares is the announced digest with that of the
  // bytes it was given.
  const HRESULT committed = writer->Commit({bytes.size(), KROMD5::DEFAULT_KROMD5});
  EXPECT_HR(end == Announced::OtherBytes ? KRO_E_ZUB_CHECKSUM_MISMATCH : S_OK, committed);
  if (batched) {
    EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("big"), info))
        << "not visible before the batch's Commit";
    std::vector<KROZUBBatchResult> results;
    // BatchDropped skips the Commit, and the reset below has to abort the upload that the writer's
    // commit had left to the batch.
    if (end == Announced::InABatch) {
      ASSERT_HR(S_OK, batch->Commit(results));
    }
    // Here the batch goes before its writer, the reverse of S3Multipart's dropped batch, so a
    // writer that has committed must bear being destroyed after its batch.
    batch.reset();
  }
  writer.reset();
  EXPECT_THAT(Leftovers(), testing::IsEmpty());
  const bool stored = end == Announced::Alone || end == Announced::InABatch;
  ASSERT_HR(stored ? S_OK : STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("big"), info));
  if (!stored) return;
  EXPECT_TRUE(info.md5 == Md5Of(bytes));
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("big"), reader));
  HRESULT hr = S_OK;
  EXPECT_TRUE(ReadAll(*reader, hr) == bytes);
  EXPECT_HR(S_OK, hr);
}

INSTANTIATE_TEST_SUITE_P(Ends, S3AnnouncedStreams,
                         testing::Values(Announced::Alone, Announced::InABatch,
                                         Announced::OtherBytes, Announced::BatchDropped));

TEST_F(S3Backend, AReaderWhoseObjectIsReplacedFailsInsteadOfMixingStreams) {
  // Both streams have the same length and differ only in their bytes, so the reader cannot notice
  // the change by size.
  const std::string first = Bytes(3 * 1024 * 1024, 1), second = Bytes(3 * 1024 * 1024, 2);
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("doc"), writer));
  ASSERT_HR(S_OK, writer->Write(first.data(), first.size()));
  ASSERT_HR(S_OK, writer->Commit({first.size(), Md5Of(first)}));
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("doc"), reader));
  // A buffer of kFirstSize takes in the reader's first range, so the Read after the replacement
  // has to go back to the service and meets the new object.
  std::vector<char> chunk(KROZUBS3StreamReader::kFirstSize);
  std::size_t got = 0;
  ASSERT_HR(S_OK, reader->Read(chunk.data(), chunk.size(), &got));
  ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("doc"), writer));
  ASSERT_HR(S_OK, writer->Write(second.data(), second.size()));
  ASSERT_HR(S_OK, writer->Commit({second.size(), Md5Of(second)}));

  // The code is the retryable one because the store itself is sound: a new Get would read the
  // second stream from its start.
  EXPECT_HR(KRO_E_ZUB_RETRYABLE, reader->Read(chunk.data(), chunk.size(), &got));
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("replaced while being read"));
  EXPECT_HR(KRO_E_ZUB_RETRYABLE, reader->Read(chunk.data(), chunk.size(), &got))
      << "a failed reader stays failed";
}

TEST_F(S3Backend, TheServiceRefusesBytesWhoseContentMd5IsWrong) {
  const std::string bytes = Bytes(5000, 3);
  // The size and digest in the metadata are right and only the Content-MD5 header is wrong, so it
  // is the service's own check of the body that refuses the PUT.
  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH,
            RawPut("sent", bytes,
                   {KROZUBS3Record::ContentMd5(Md5Of("else")), "x-amz-meta-size: 5000",
                    "x-amz-meta-md5: " + Md5Of(bytes).ToHex()}));
  KROZUBStreamInfo info;
  // A refused body must leave no object behind, not even a damaged one.
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("sent"), info));
}

// Objects put behind the backend's back that cannot give a stream back.
struct DamageCase {
  const char* label;
  std::vector<std::string> headers;
  std::size_t size;
};

// GoogleTest finds this by its name and prints the label for a failing row, where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class S3Damage : public S3Backend, public testing::WithParamInterface<DamageCase> {};

TEST_P(S3Damage, ObjectsWithoutTheirRecordReadAsDamaged) {
  const DamageCase& c = GetParam();
  ASSERT_HR(S_OK, RawPut("damaged", Bytes(c.size, 4), c.headers));
  std::unique_ptr<KROZUBStreamReader> reader;
  // The damage shows when the stream is opened, before any byte is handed out, and the caller gets
  // no reader.
  EXPECT_HR(KRO_E_ZUB_STREAM_DAMAGED, backend->Get(KROUnicodeString("damaged"), reader));
  EXPECT_EQ(nullptr, reader);
}

// NoRecord and NoRecordEmpty lack both headers, so even an object of zero bytes needs its record.
// BrokenDigest has the right size but no readable digest. In the last two the digest is well
// formed and the size is off: 101 recorded for 100 bytes, and 0 for 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, S3Damage,
    testing::Values(
        DamageCase{"NoRecord", {}, 100}, DamageCase{"NoRecordEmpty", {}, 0},
        DamageCase{"BrokenDigest", {"x-amz-meta-size: 100", "x-amz-meta-md5: xyz"}, 100},
        DamageCase{"Shorter",
                   {"x-amz-meta-size: 101", "x-amz-meta-md5: 00112233445566778899aabbccddeeff"},
                   100},
        DamageCase{"LongerThanEmpty",
                   {"x-amz-meta-size: 0", "x-amz-meta-md5: 00112233445566778899aabbccddeeff"},
                   100}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(S3Backend, AdoptedFilesLongerThanAPartGoAsMultipartWithTheirRecord) {
  kro_test::TempDir staging;
  // 999 bytes over one part, so the file needs two parts and cannot go as a single PUT.
  const std::string bytes = Bytes(KROZUBS3StreamWriter::kPartSize + 999, 5);
  std::ofstream(staging.path() / "large.bin", std::ios::binary) << bytes;
  // Only the size is given. The MD5 that Stat shows below therefore has to be computed from the
  // file.
  ASSERT_HR(S_OK, backend->AdoptFile(KROUnicodeString("large"), staging.str(), "large.bin",
                                     {bytes.size(), KROMD5::DEFAULT_KROMD5}));
  // Adopting takes the file over: once the stream is stored, the staging copy is gone.
  EXPECT_FALSE(std::filesystem::exists(staging.path() / "large.bin"));
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, backend->Stat(KROUnicodeString("large"), info));
  EXPECT_TRUE(info.md5 == Md5Of(bytes));
  EXPECT_THAT(Leftovers(), testing::IsEmpty());

  // The same bytes under a digest that is not theirs. The adoption must fail without losing the
  // only copy, so the file has to stay.
  std::ofstream(staging.path() / "lies.bin", std::ios::binary) << bytes;
  EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH,
            backend->AdoptFile(KROUnicodeString("lies"), staging.str(), "lies.bin",
                               {bytes.size(), Md5Of("another stream")}));
  EXPECT_TRUE(std::filesystem::exists(staging.path() / "lies.bin")) << "kept on failure";
  EXPECT_HR(STG_E_FILENOTFOUND, backend->Stat(KROUnicodeString("lies"), info));
  EXPECT_THAT(Leftovers(), testing::IsEmpty());
}

// Stores the service refuses, and how the refusal reads.
struct RefusalCase {
  const char* label;
  // A function and not a string, so that the cluster is asked for its endpoint when the test runs
  // and not when the table of rows is built.
  std::function<std::string()> url;
  bool wrongSecret;
  HRESULT expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class S3Refusals : public testing::TestWithParam<RefusalCase> {};

// Each row opens a store that cannot serve, reads one stream from it, and checks both the code and
// the text a user would see.
TEST_P(S3Refusals, NameTheStoreAndNeverAKey) {
  const RefusalCase& c = GetParam();
  KROZUBS3Credentials credentials = kro_s3_test::TheCluster().credentials;
  // Only the secret is changed, in a local copy. The access key stays the real one, so the request
  // fails on its signature.
  if (c.wrongSecret) credentials.secretKey = "Wrong0Secret0Key0Of0The0Test0Wrong0Secret";
  std::unique_ptr<KROZUBStoreBackend> backend;
  // Open succeeds even for these stores, so a wrong secret, bucket or endpoint first shows at the
  // Get.
  ASSERT_HR(S_OK, KROZUBS3StoreBackend::Open(c.url(), credentials, backend));
  std::unique_ptr<KROZUBStreamReader> reader;
  EXPECT_HR(c.expected, backend->Get(KROUnicodeString("any"), reader));
  const std::string text = KROThreadError::Text().str();
  EXPECT_THAT(text, testing::HasSubstr("stream any in store s3://"));
  // Looks for the credentials this row really used, so in WrongSecret it is the wrong secret that
  // must not appear in the text.
  EXPECT_THAT(text, testing::Not(testing::HasSubstr(credentials.secretKey)));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr(credentials.accessKey)));
}

// Three different codes, so a caller can tell a refused key, a bucket that does not exist and a
// server that does not answer apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, S3Refusals,
    testing::Values(RefusalCase{"WrongSecret", [] { return kro_s3_test::StoreUrl("refused"); },
                                true, STG_E_ACCESSDENIED},
                    RefusalCase{"MissingBucket",
                                [] {
                                  const auto& c = kro_s3_test::TheCluster();
                                  // The endpoint, region and credentials are the working
                                  // cluster's, which leaves the bucket as the only thing wrong.
                                  return "s3://no-such-bucket-here?endpoint=" + c.endpoint +
                                         "&region=" + c.region;
                                },
                                false, KRO_E_ZUB_STORE_MISSING},
                    RefusalCase{"NothingListens",
                                [] {
                                  // Port 1 of loopback: nothing listens there without root's doing.
                                  return std::string(
                                      "s3://kro-test?endpoint=http://127.0.0.1:1&region=x");
                                },
                                false, KRO_E_ZUB_REFUSED}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
