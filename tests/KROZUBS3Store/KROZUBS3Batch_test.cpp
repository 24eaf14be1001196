// A batch's Commit against a scripted peer: the held streams go as one PUT each, several
// at once, and an entry the service refuses fails alone, its result in commit order.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KROScriptedHttpPeer.h"
#include "KROTestSupport.h"
#include "KROThreadError.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3StoreBatch.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using Peer = kro_test::ScriptedHttpPeer;

// Forty streams go through their writers into the batch, whose Commit sends them to a scripted
// peer that refuses one. The per-entry results, the thread's error text and the requests the peer
// recorded are then checked against each other.
TEST(S3Batch, EachEntryTellsWhetherItsStreamIsStoredInCommitOrder) {
  // The target is the bucket, the store's prefix and the stream's name, so only s_3 meets the 403;
  // the other 39 get a 200 with an ETag.
  Peer peer([](const Peer::Seen& request, std::size_t) -> Peer::Reply {
    if (request.target == "/bucket/store/s_3") {
      return {403, {}, "<Error><Code>AccessDenied</Code></Error>"};
    }
    return {200, {"ETag: \"e\""}, ""};
  });
  KROZUBS3StoreUrl url;
  ASSERT_HR(S_OK, KROZUBS3StoreUrl::Parse(
                      "s3://bucket/store?endpoint=" + peer.Origin() + "&region=us-east-1", url));
  auto connection =
      std::make_shared<const KROZUBS3Connection>(url, KROZUBS3Credentials{"access", "secret"});
  KROZUBS3StoreBatch batch(connection);
  constexpr int kStreams = 40;
  for (int i = 0; i < kStreams; ++i) {
    // Sizes run from 1000 to 1039 bytes, and each stream has its own seed.
    const std::string bytes = kro_store_test::Bytes(1000 + i, static_cast<unsigned>(i));
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, batch.BeginPut(KROUnicodeString("s_" + std::to_string(i)), writer));
    ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
    // This commits the writer only: it hands the stream to the batch, and the peer must not have
    // seen it yet.
    ASSERT_HR(S_OK, writer->Commit({bytes.size(), kro_store_test::Md5Of(bytes)}));
  }
  EXPECT_TRUE(peer.Requests().empty()) << "nothing is sent before the batch's Commit";

  std::vector<KROZUBBatchResult> results;
  // One refused entry makes the whole Commit return its code, yet results still holds an entry for
  // each stream.
  EXPECT_HR(STG_E_ACCESSDENIED, batch.Commit(results));
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("stream s_3 in store"));
  ASSERT_EQ(static_cast<std::size_t>(kStreams), results.size());
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_EQ("s_" + std::to_string(i), results[i].name.str());
    EXPECT_HR(i == 3 ? STG_E_ACCESSDENIED : S_OK, results[i].result) << i;
  }
  const auto seen = peer.Requests();
  EXPECT_EQ(static_cast<std::size_t>(kStreams), seen.size()) << "one request per stream";
  // Both digests must be on each PUT: content-md5 lets the service check the body on arrival, and
  // x-amz-meta-md5 stays with the object as its record.
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Peer::Seen& request) {
    return request.method == "PUT" && !request.Header("content-md5").empty() &&
           !request.Header("x-amz-meta-md5").empty();
  }));
  EXPECT_GT(peer.Connections(), 1u) << "several at once";
}

}  // namespace
