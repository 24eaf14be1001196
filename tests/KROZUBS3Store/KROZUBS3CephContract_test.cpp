// The backend contract (KROZUBStoreBackendContract.h) over the S3 backend, each test on
// a store of its own: a prefix in the test bucket named after the test's folder.
#include "KROZUBS3Request.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBS3StoreBackend.h"
#include "KROZUBS3TestCluster.h"
#include "KROZUBS3Xml.h"
#include "KROZUBStoreBackendContract.h"

namespace kro_backend_contract {

std::string PrefixOf(const std::filesystem::path& root) {
  return "contract/" + root.filename().string();
}

// "/" spelled for a query value.
std::string QueryValue(std::string text) {
  for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at)) {
    text.replace(at, 1, "%2F");
  }
  return text;
}

// What the store left of its own: staged objects, and multipart uploads not finished.
std::vector<std::string> S3Leftovers(const std::filesystem::path& root) {
  const auto connection = kro_s3_test::ConnectionTo(PrefixOf(root));
  std::vector<std::string> found;
  const std::string prefix = connection->KeyOf("");
  KROZUBS3Request staged(
      *connection, "GET", "",
      "list-type=2&prefix=" + QueryValue(KROZUBS3StagedObject::KeyPrefix(*connection)));
  KROZUBS3Reply reply;
  if (FAILED(staged.Perform(reply, "Listing", KROUnicodeString()))) return {"<listing failed>"};
  for (const std::string& key : KROZUBS3Xml::All(reply.text, "Key")) found.push_back(key);
  KROZUBS3Request uploads(*connection, "GET", "", "prefix=" + QueryValue(prefix) + "&uploads=");
  if (FAILED(uploads.Perform(reply, "Listing", KROUnicodeString()))) return {"<listing failed>"};
  for (const std::string& key : KROZUBS3Xml::All(reply.text, "Key")) {
    found.push_back("upload of " + key);
  }
  return found;
}

const BackendFactory kS3{
    "S3",
    [](const std::filesystem::path& root) -> std::unique_ptr<KROZUBStoreBackend> {
      std::unique_ptr<KROZUBStoreBackend> backend;
      KROZUBS3StoreBackend::Open(kro_s3_test::StoreUrl(PrefixOf(root)),
                                 kro_s3_test::TheCluster().credentials, backend);
      return backend;
    },
    S3Leftovers};

}  // namespace kro_backend_contract

KRO_BACKEND_CONTRACT_SUITES(testing::Values(kS3));
