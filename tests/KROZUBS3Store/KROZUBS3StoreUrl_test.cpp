// Which backend URLs name an S3 store, and what is taken from them.
#include "KROZUBS3StoreUrl.h"

#include "KROTestSupport.h"

namespace {

struct UrlCase {
  const char* text;
  bool accepted;
  const char* bucket = "";
  const char* prefix = "";
  const char* endpoint = "";
  const char* region = "";
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.text; }

class S3StoreUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(S3StoreUrls, AreReadStrictly) {
  const UrlCase& c = GetParam();
  KROZUBS3StoreUrl url;
  url.bucket = "untouched";
  const HRESULT hr = KROZUBS3StoreUrl::Parse(c.text, url);
  if (!c.accepted) {
    EXPECT_HR(E_INVALIDARG, hr);
    EXPECT_EQ("untouched", url.bucket);
    return;
  }
  ASSERT_HR(S_OK, hr);
  EXPECT_EQ(c.bucket, url.bucket);
  EXPECT_EQ(c.prefix, url.prefix);
  EXPECT_EQ(c.endpoint, url.endpoint);
  EXPECT_EQ(c.region, url.region);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S3StoreUrls,
    testing::Values(UrlCase{"s3://kro-test?endpoint=http://127.0.0.1:7480&region=us-east-1", true,
                            "kro-test", "", "http://127.0.0.1:7480", "us-east-1"},
                    UrlCase{
                        "s3://b.1/vault/streams/?region=eu-1&endpoint=https%3A%2F%2Fs3.example.org",
                        true, "b.1", "vault/streams/", "https://s3.example.org", "eu-1"},
                    UrlCase{"s3://bkt/a_b-c.d?endpoint=http://h:1&region=r", true, "bkt",
                            "a_b-c.d/", "http://h:1", "r"},
                    UrlCase{"S3://bkt?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt", false}, UrlCase{"s3://bkt?endpoint=http://h", false},
                    UrlCase{"s3://bkt?region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h&region=r&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h&region=r&extra=1", false},
                    UrlCase{"s3://bkt?endpoint=http://h&region=r&", false},
                    UrlCase{"s3://bkt?endpoint&region=r", false},
                    UrlCase{"s3://Bucket?endpoint=http://h&region=r", false},
                    UrlCase{"s3://ab?endpoint=http://h&region=r", false},
                    UrlCase{"s3://-bkt?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt/../up?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt/a//b?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt/./a?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt/a%2Fb?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt/a b?endpoint=http://h&region=r", false},
                    UrlCase{"s3://bkt?endpoint=ftp://h&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h/path&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://user@h&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h:&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h:123456&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h%2&region=r", false},
                    UrlCase{"s3://bkt?endpoint=http://h&region=r/x", false},
                    UrlCase{"s3://bkt?endpoint=http://h&region=", false}));

TEST(S3StoreUrl, NamesTheStoreWithoutItsParameters) {
  KROZUBS3StoreUrl url;
  ASSERT_HR(S_OK, KROZUBS3StoreUrl::Parse("s3://bkt/a/b?endpoint=http://h&region=r", url));
  EXPECT_EQ("s3://bkt/a/b", url.Name());
  ASSERT_HR(S_OK, KROZUBS3StoreUrl::Parse("s3://bkt?endpoint=http://h&region=r", url));
  EXPECT_EQ("s3://bkt", url.Name());
}

}  // namespace
