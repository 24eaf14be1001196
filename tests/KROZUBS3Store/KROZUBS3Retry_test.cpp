// What the S3 requests do when the service fails in passing: a request that may be sent
// twice goes again with its bytes, a bounded number of times; one that may not goes once;
// and an upload whose completion is answered 200 with an error is a failure that leaves
// no upload behind. Against a scripted peer on loopback.
#include <memory>
#include <string>
#include <vector>

#include "KROScriptedHttpPeer.h"
#include "KROTestSupport.h"
#include "KROThreadError.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3StoreBackend.h"

namespace {

using Peer = kro_test::ScriptedHttpPeer;

std::shared_ptr<const KROZUBS3Connection> ConnectionTo(const Peer& peer) {
  KROZUBS3StoreUrl url;
  EXPECT_HR(S_OK, KROZUBS3StoreUrl::Parse(
                      "s3://bucket/store?endpoint=" + peer.Origin() + "&region=us-east-1", url));
  return std::make_shared<const KROZUBS3Connection>(url, KROZUBS3Credentials{"access", "secret"});
}

struct RetryCase {
  const char* label;
  const char* method;
  std::vector<Peer::Reply> answers;  // the last one repeats
  HRESULT expected;
  std::size_t requests;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.label; }

const Peer::Reply kOk{200, {"ETag: \"e\""}, ""};
const Peer::Reply kUnavailable{503, {}, "<Error><Code>SlowDown</Code></Error>"};
const Peer::Reply kInternal{500, {}, "<Error><Code>InternalError</Code></Error>"};
Peer::Reply Dropped() {
  Peer::Reply reply;
  reply.close = true;
  return reply;
}

class S3Retries : public testing::TestWithParam<RetryCase> {};

TEST_P(S3Retries, SendWhatMayGoTwiceAgainWithItsBytes) {
  const RetryCase& c = GetParam();
  Peer peer([&](const Peer::Seen&, std::size_t index) {
    return c.answers[std::min(index, c.answers.size() - 1)];
  });
  const auto connection = ConnectionTo(peer);
  const std::string body(200000, 'b');
  KROZUBS3Request request(*connection, c.method, "store/s");
  request.SendBytes(body.data(), body.size());
  KROZUBS3Reply reply;
  EXPECT_HR(c.expected, request.Perform(reply, "Storing", KROUnicodeString("s")));
  const auto seen = peer.Requests();
  ASSERT_EQ(c.requests, seen.size());
  if (SUCCEEDED(c.expected)) {
    EXPECT_TRUE(seen.back().whole && seen.back().body == body) << "the last one carried it all";
  } else {
    EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("stream s in store s3://bucket"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S3Retries,
    testing::Values(
        RetryCase{"PutAfter503", "PUT", {kUnavailable, kOk}, S_OK, 2},
        RetryCase{"PutAfter500Twice", "PUT", {kInternal, kInternal, kOk}, S_OK, 3},
        RetryCase{"PutAfterADroppedConnection", "PUT", {Dropped(), kOk}, S_OK, 2},
        RetryCase{"PutGivenUpAfterItsAttempts",
                  "PUT",
                  {kUnavailable},
                  KRO_E_ZUB_RETRYABLE,
                  KROZUBS3Request::kAttempts},
        RetryCase{"PutRefusedIsNotRepeated", "PUT", {{403, {}, ""}, kOk}, STG_E_ACCESSDENIED, 1},
        RetryCase{"PostIsNotRepeated", "POST", {kUnavailable, kOk}, KRO_E_ZUB_RETRYABLE, 1}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(S3Upload, ACompletionAnsweredWithAnErrorFailsAndIsAborted) {
  Peer peer([](const Peer::Seen& request, std::size_t) -> Peer::Reply {
    if (request.method == "POST" && request.target.find("uploads") != std::string::npos) {
      return {200, {}, "<InitiateMultipartUploadResult><UploadId>u-1</UploadId>"};
    }
    if (request.method == "POST") {
      return {200, {}, "<Error><Code>InternalError</Code><Message>m</Message></Error>"};
    }
    return kOk;  // the part, and the abort
  });
  {
    KROZUBS3MultipartUpload upload(ConnectionTo(peer), "store/big", KROUnicodeString("big"));
    ASSERT_HR(S_OK, upload.Begin(nullptr));
    ASSERT_HR(S_OK, upload.SendPart(std::vector<char>(1000, 'p')));
    EXPECT_HR(E_FAIL, upload.Complete());
    EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("S3 reported InternalError"));
  }
  const auto seen = peer.Requests();
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ("DELETE", seen.back().method) << "the failed upload is given up";
  EXPECT_THAT(seen.back().target, testing::HasSubstr("uploadId=u-1"));
}

// A part the service refuses is what the writer reports, not the clean-up after it:
// giving up the upload fails too here (500 on every try), and its words must not take the
// place of the refusal's.
TEST(S3Upload, AWriterReportsTheRefusedPartNotItsCleanUp) {
  Peer peer([](const Peer::Seen& request, std::size_t) -> Peer::Reply {
    if (request.method == "POST") {
      return {200, {}, "<InitiateMultipartUploadResult><UploadId>u-1</UploadId>"};
    }
    if (request.method == "PUT") return {403, {}, "<Error><Code>AccessDenied</Code></Error>"};
    return kInternal;  // giving up the upload, removing what was staged
  });
  std::unique_ptr<KROZUBStoreBackend> backend;
  ASSERT_HR(S_OK, KROZUBS3StoreBackend::Open(
                      "s3://bucket/store?endpoint=" + peer.Origin() + "&region=us-east-1",
                      KROZUBS3Credentials{"access", "secret"}, backend));
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, backend->BeginPut(KROUnicodeString("big"), writer));
  const std::vector<char> chunk(1 << 20, 'b');
  HRESULT hr = S_OK;
  for (int i = 0; i < 24 && SUCCEEDED(hr); ++i) hr = writer->Write(chunk.data(), chunk.size());
  if (SUCCEEDED(hr)) hr = writer->Commit({24u << 20, KROMD5::DEFAULT_KROMD5});
  EXPECT_HR(STG_E_ACCESSDENIED, hr);
  EXPECT_EQ(STG_E_ACCESSDENIED, KROThreadError::Code());
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("Sending a part of"));
}

}  // namespace
