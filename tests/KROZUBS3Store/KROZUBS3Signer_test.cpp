// The signature of requests libcurl cannot sign: the published example of the S3
// documentation, and the order of the copy headers libcurl gets wrong.
#include "KROZUBS3Signer.h"

#include "KROTestSupport.h"

namespace {

const KROZUBS3Credentials kExample{"AKIAIOSFODNN7EXAMPLE",
                                   "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
constexpr std::time_t kMay24th2013 = 1369353600;  // 2013-05-24T00:00:00Z

TEST(S3Signer, SignsThePublishedExampleAsTheServiceDoes) {
  KROZUBS3Signer::Request request{
      "GET",
      "examplebucket.s3.amazonaws.com",
      "/test.txt",
      "",
      {{"Range", "bytes=0-9"},
       {"x-amz-content-sha256",
        " e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}};
  const auto lines = KROZUBS3Signer::Sign(kExample, "us-east-1", request, kMay24th2013);
  EXPECT_THAT(lines,
              testing::ElementsAre(
                  "Host: examplebucket.s3.amazonaws.com", "x-amz-date: 20130524T000000Z",
                  "Authorization: AWS4-HMAC-SHA256 "
                  "Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                  "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
                  "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"));
}

TEST(S3Signer, SignsTheCopyHeadersInTheOrderOfTheirNames) {
  KROZUBS3Signer::Request request{"PUT",
                                  "127.0.0.1:7480",
                                  "/bucket/store/s",
                                  "partNumber=1&uploadId=u",
                                  {{"x-amz-copy-source-range", "bytes=0-9"},
                                   {"x-amz-copy-source", "/bucket/store/.tmp/x"},
                                   {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}}};
  const auto lines = KROZUBS3Signer::Sign(kExample, "us-east-1", request, kMay24th2013);
  ASSERT_EQ(3u, lines.size());
  EXPECT_THAT(lines[2],
              testing::HasSubstr("SignedHeaders=host;x-amz-content-sha256;"
                                 "x-amz-copy-source;x-amz-copy-source-range;x-amz-date,"));
  EXPECT_THAT(lines[2], testing::Not(testing::HasSubstr(kExample.secretKey)));
}

}  // namespace
