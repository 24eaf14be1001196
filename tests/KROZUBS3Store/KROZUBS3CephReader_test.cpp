// The S3 reader over streams longer than its first GET: the rest comes in blocks fetched
// ahead, which must arrive in order and whole however the reader reads, skips or stops.
#include <unistd.h>

#include "KROZUBS3ReadAhead.h"
#include "KROZUBS3StoreBackend.h"
#include "KROZUBS3StreamReader.h"
#include "KROZUBS3TestCluster.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Md5Of;

constexpr std::uint64_t kFirst = KROZUBS3StreamReader::kFirstSize;
constexpr std::uint64_t kBlock = KROZUBS3ReadAhead::kBlockSize;

// A stream of size bytes read in pieces of piece bytes; after readBefore bytes the
// reader skips skip bytes, and it is dropped once it has read stopAt bytes.
struct ReadCase {
  const char* label;
  std::uint64_t size;
  std::size_t piece;
  std::uint64_t readBefore;
  std::uint64_t skip;
  std::uint64_t stopAt = ~std::uint64_t{0};
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class S3Reader : public testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override {
    const std::string prefix =
        std::string("reader/") + GetParam().label + "-" + std::to_string(::getpid());
    ASSERT_HR(S_OK, KROZUBS3StoreBackend::Open(kro_s3_test::StoreUrl(prefix),
                                               kro_s3_test::TheCluster().credentials, backend));
  }

  std::unique_ptr<KROZUBStoreBackend> backend;
};

TEST_P(S3Reader, GivesEveryByteOnceInOrder) {
  const ReadCase& c = GetParam();
  const std::string bytes = Bytes(static_cast<std::size_t>(c.size), 5);
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("s"), writer));
  ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
  ASSERT_HR(S_OK, writer->Commit({bytes.size(), Md5Of(bytes)}));

  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("s"), reader));
  std::string expected, got;
  std::vector<char> buffer(c.piece);
  std::uint64_t at = 0;
  bool skipped = false;
  while (got.size() < c.stopAt) {
    if (!skipped && at >= c.readBefore) {
      skipped = true;
      ASSERT_HR(S_OK, reader->Skip(c.skip));
      at = std::min<std::uint64_t>(c.size, at + c.skip);
    }
    std::size_t read = 0;
    ASSERT_HR(S_OK, reader->Read(buffer.data(), buffer.size(), &read));
    if (read == 0) break;
    expected.append(bytes, static_cast<std::size_t>(at), read);
    got.append(buffer.data(), read);
    at += read;
  }
  EXPECT_TRUE(got == expected) << got.size() << " bytes read, " << expected.size() << " expected";
  if (c.stopAt > c.size) {
    EXPECT_EQ(c.size, at) << "read to the end";
  }
  reader.reset();  // stops the blocks in flight
}

INSTANTIATE_TEST_SUITE_P(
    Reads, S3Reader,
    testing::Values(ReadCase{"FirstGetOnly", kFirst - 1, 65536, 0, 0},
                    ReadCase{"OneByteBeyondTheFirstGet", kFirst + 1, 65536, 0, 0},
                    ReadCase{"ManyBlocksInOddPieces", kFirst + 3 * kBlock + 777, 300001, 0, 0},
                    ReadCase{"SkipFromTheStartIntoALaterBlock", kFirst + 3 * kBlock + 777, 262144,
                             0, kFirst + kBlock + 5},
                    ReadCase{"SkipAfterBlocksWereFetchedAhead", kFirst + 3 * kBlock + 777, 262144,
                             kFirst + 1000, kBlock + 3},
                    ReadCase{"SkipPastTheEnd", kFirst + kBlock, 262144, kFirst + 10, 2 * kBlock},
                    ReadCase{"DroppedWithBlocksInFlight", kFirst + 3 * kBlock, 262144, 0, 0,
                             kFirst + 100}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
