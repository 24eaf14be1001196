// The backend contract (KROZUBStoreBackendContract.h) over the S3 backend, each test on
// a store of its own: a prefix in the test bucket named after the test's folder.
#include "KROZUBS3StoreBackend.h"
#include "KROZUBS3TestCluster.h"
#include "KROZUBStoreBackendContract.h"

namespace kro_backend_contract {

std::string PrefixOf(const std::filesystem::path& root) {
  return "contract/" + root.filename().string();
}

// What the store left of its own: staged objects, and multipart uploads not finished.
std::vector<std::string> S3Leftovers(const std::filesystem::path& root) {
  return kro_s3_test::Leftovers(*kro_s3_test::ConnectionTo(PrefixOf(root)));
}

// Puts bare bytes over the stream's object: an object without its record.
void LoseS3Record(const std::filesystem::path& root, const std::string& name) {
  const auto connection = kro_s3_test::ConnectionTo(PrefixOf(root));
  KROZUBS3Request put(*connection, "PUT", connection->KeyOf(name));
  put.SendBytes("bytes", 5);
  KROZUBS3Reply reply;
  EXPECT_HR(S_OK, put.Perform(reply, "Damaging", KROUnicodeString(name)));
}

const BackendFactory kS3{
    "S3",
    [](const std::filesystem::path& root) -> std::unique_ptr<KROZUBStoreBackend> {
      std::unique_ptr<KROZUBStoreBackend> backend;
      KROZUBS3StoreBackend::Open(kro_s3_test::StoreUrl(PrefixOf(root)),
                                 kro_s3_test::TheCluster().credentials, backend);
      return backend;
    },
    S3Leftovers, LoseS3Record};

}  // namespace kro_backend_contract

KRO_BACKEND_CONTRACT_SUITES(testing::Values(kS3));
