// The connection contract (KROZUBStoreConnectionContract.h) to a kro-stored whose store
// lives on S3: the server holds the keys (named by its settings, taken from its
// environment), the client only tickets.
#include "KROZUBS3TestCluster.h"
#include "KROZUBStoreConnectionContract.h"

namespace kro_connection_contract {

// The server takes the keys from the variables its "s3Keys" names, in the environment
// it inherits.
struct ServedS3Store {
  kro_test::ScopedEnv access{"KRO_TEST_S3_ACCESS_KEY",
                             kro_s3_test::TheCluster().credentials.accessKey.c_str()};
  kro_test::ScopedEnv secret{"KRO_TEST_S3_SECRET_KEY",
                             kro_s3_test::TheCluster().credentials.secretKey.c_str()};
  NewStore served;
};

const ConnectionKind kHttpOnS3{
    "HttpOnS3", [](const std::filesystem::path& root) {
      auto keys = std::make_shared<ServedS3Store>();
      keys->served = ServeByKroStored(
          root, {{"backend", kro_s3_test::StoreUrl("connection/" + root.filename().string())},
                 {"s3Keys", "env:KRO_TEST_S3"}});
      return NewStore{keys->served.url, keys};
    }};

}  // namespace kro_connection_contract

KRO_CONNECTION_CONTRACT_SUITE(testing::Values(kHttpOnS3));
