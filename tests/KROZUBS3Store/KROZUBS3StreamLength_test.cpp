// The longest stream an S3 store takes: an object holds at most 10,000 parts, so with
// 8 MiB parts a stream announced longer is refused before any request, with a text that
// gives the limit, and a staged file that long is kept.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KROScriptedHttpPeer.h"
#include "KROThreadError.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3StoreBackend.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_test::ScriptedHttpPeer;
using testing::HasSubstr;

constexpr std::uint64_t kTooLong = KROZUBS3MultipartUpload::kMostBytes + 1;

class S3StreamLength : public testing::Test {
 protected:
  S3StreamLength()
      : peer([](const ScriptedHttpPeer::Seen&, std::size_t) {
          return ScriptedHttpPeer::Reply{500, {}, ""};
        }) {
    KROZUBS3Credentials credentials{"AKEY", "SKEY"};
    EXPECT_HR(S_OK, KROZUBS3StoreBackend::Open(
                        "s3://bucket/p?endpoint=" + peer.Origin() + "&region=us-east-1",
                        credentials, backend));
  }
  void ExpectRefusedNamingTheLimit(HRESULT hr) const {
    EXPECT_HR(STG_E_MEDIUMFULL, hr);
    EXPECT_THAT(KROThreadError::Text().str(),
                HasSubstr(std::to_string(KROZUBS3MultipartUpload::kMostBytes) + " bytes"));
    EXPECT_TRUE(peer.Requests().empty()) << "refused before any request";
  }

  ScriptedHttpPeer peer;
  std::unique_ptr<KROZUBStoreBackend> backend;
};

TEST_F(S3StreamLength, AnAnnouncedStreamTooLongIsRefusedAtBeginPut) {
  ASSERT_NE(nullptr, backend);
  const KROZUBStreamInfo announced{kTooLong, kro_store_test::Md5Of("x")};
  std::unique_ptr<KROZUBStreamWriter> writer;
  ExpectRefusedNamingTheLimit(backend->BeginPut(KROUnicodeString("huge"), &announced, writer));
  EXPECT_EQ(nullptr, writer);

  std::unique_ptr<KROZUBStoreBatch> batch;
  ASSERT_HR(S_OK, backend->BeginBatch(batch));
  ExpectRefusedNamingTheLimit(batch->BeginPut(KROUnicodeString("huge"), &announced, writer));
  EXPECT_EQ(nullptr, writer);

  // The longest that fits is taken.
  const KROZUBStreamInfo longest{KROZUBS3MultipartUpload::kMostBytes, announced.md5};
  EXPECT_HR(S_OK, backend->BeginPut(KROUnicodeString("longest"), &longest, writer));
}

TEST_F(S3StreamLength, AStagedFileTooLongIsRefusedAndKept) {
  ASSERT_NE(nullptr, backend);
  kro_test::TempDir staging;
  const std::filesystem::path file = staging.path() / "huge.bin";
  std::ofstream(file, std::ios::binary).put('x');
  // Sparse: the length costs no disk.
  ASSERT_EQ(0, ::truncate(file.c_str(), static_cast<off_t>(kTooLong)));
  ExpectRefusedNamingTheLimit(backend->AdoptFile(
      KROUnicodeString("huge"), staging.str(), "huge.bin", {kTooLong, kro_store_test::Md5Of("x")}));
  EXPECT_TRUE(std::filesystem::exists(file)) << "the only copy stays";
}

}  // namespace
