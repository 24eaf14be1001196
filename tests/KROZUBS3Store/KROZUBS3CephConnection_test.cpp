// The connection contract (KROZUBStoreConnectionContract.h) to a kro-stored whose store
// lives on S3: the server holds the keys (named by its settings, taken from its
// environment), the client only tickets.
#include <atomic>
#include <thread>
#include <vector>

#include "KROZUBS3ReadAhead.h"
#include "KROZUBS3StreamReader.h"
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

// A server opening an s3:// store clears what a writer that died mid-upload left there,
// and logs how much, never a key.
TEST(S3StoreServer, RemovesLeftoversOfAnEarlierServerAsItOpensTheStore) {
  kro_test::TempDir root;
  const std::string prefix = "server/" + root.path().filename().string();
  const auto connection = kro_s3_test::ConnectionTo(prefix);
  const std::string staged = KROZUBS3StagedObject::KeyPrefix(*connection) + std::string(32, 'b');
  KROZUBS3Reply reply;
  KROZUBS3Request put(*connection, "PUT", staged);
  put.SendBytes("x", 1);
  ASSERT_HR(S_OK, put.Perform(reply, "Putting", KROUnicodeString()));
  KROZUBS3Request begin(*connection, "POST", connection->KeyOf("doc_7"), "uploads=");
  ASSERT_HR(S_OK, begin.Perform(reply, "Starting", KROUnicodeString()));
  ASSERT_THAT(kro_s3_test::Leftovers(*connection), testing::SizeIs(2));

  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  ServedS3Store keys;
  keys.served = ServeByKroStored(
      root.path(), {{"backend", kro_s3_test::StoreUrl(prefix)}, {"s3Keys", "env:KRO_TEST_S3"}});
  ASSERT_FALSE(keys.served.url.empty());
  EXPECT_THAT(kro_s3_test::Leftovers(*connection), testing::IsEmpty());
  const std::string log = kro_test::ReadFile(root.path() / "server.log");
  EXPECT_THAT(log, testing::HasSubstr(
                       "store Main: removed 1 staged objects and aborted 1 unfinished uploads"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr(staged)));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("doc_7")));
}

// Many host connections read S3 streams at once: the server reads the store on its
// workers while its io threads send, and each connection gets its own bytes whole,
// whether a stream is empty, fits one chunk, or goes past the reader's first GET into
// blocks fetched ahead.
TEST_P(ConnectionContract, ManyConnectionsReadS3StreamsAtOnce) {
  const std::size_t sizes[] = {
      0, 16384, 300000, KROZUBS3StreamReader::kFirstSize + 1,
      KROZUBS3StreamReader::kFirstSize + KROZUBS3ReadAhead::kBlockSize + 3};
  std::vector<std::string> names, contents;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    names.push_back("m_" + std::to_string(i));
    contents.push_back(Bytes(sizes[i], static_cast<unsigned>(40 + i)));
  }
  auto checkin = Checkin(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_HR(S_OK, Put(*checkin, names[i], contents[i])) << names[i];
  }
  constexpr int kConnections = 12;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kConnections; ++t) {
    threads.emplace_back([&, t] {
      auto checkout = Checkout(names);
      for (std::size_t k = 0; k < 2 * names.size(); ++k) {
        const std::size_t i = (static_cast<std::size_t>(t) + k) % names.size();
        if (!checkout || Read(*checkout, names[i]) != contents[i]) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace kro_connection_contract

KRO_CONNECTION_CONTRACT_SUITE(testing::Values(kHttpOnS3));
