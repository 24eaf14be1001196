// Where the S3 key pair may come from, and that no refusal ever shows a key.
#include "KROZUBS3Credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KROTestSupport.h"
#include "KROThreadError.h"

namespace {

constexpr const char* kAccess = "ACCESS0KEY0OF0THE0TEST";
constexpr const char* kSecret = "secret/key+of=the0test0secret0key";

struct SourceCase {
  const char* label;
  const char* content;  // of the key file
  unsigned mode;
  const char* source;  // "@" stands for "file:" and the key file, "@link" for a link to it
  HRESULT expected;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.label; }

class S3KeySources : public testing::TestWithParam<SourceCase> {};

TEST_P(S3KeySources, AreTakenOnlyFromPrivateFilesAndTheEnvironment) {
  const SourceCase& c = GetParam();
  kro_test::TempDir dir;
  const auto file = dir.path() / "s3.keys", link = dir.path() / "link.keys";
  std::ofstream(file) << c.content;
  ASSERT_EQ(0, ::chmod(file.c_str(), c.mode));
  std::filesystem::create_symlink(file, link);
  ::setenv("KRO_TEST_S3_ACCESS_KEY", kAccess, 1);
  ::setenv("KRO_TEST_S3_SECRET_KEY", kSecret, 1);
  ::unsetenv("KRO_TEST_NONE_ACCESS_KEY");
  std::string source = c.source;
  if (source == "@") source = "file:" + file.string();
  if (source == "@link") source = "file:" + link.string();

  KROZUBS3Credentials credentials;
  EXPECT_HR(c.expected, KROZUBS3Credentials::Load(source, credentials));
  if (SUCCEEDED(c.expected)) {
    EXPECT_EQ(kAccess, credentials.accessKey);
    EXPECT_EQ(kSecret, credentials.secretKey);
    return;
  }
  EXPECT_TRUE(credentials.secretKey.empty() && credentials.accessKey.empty());
  const std::string text = KROThreadError::Text().str();
  EXPECT_THAT(text, testing::HasSubstr("S3 keys"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr(kSecret)));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("ACCESS0KEY")));
}

const std::string kPair = std::string(kAccess) + "\n" + kSecret + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, S3KeySources,
    testing::Values(
        SourceCase{"PrivateFile", kPair.c_str(), 0600, "@", S_OK},
        SourceCase{"NoFinalNewline", "ACCESS0KEY0OF0THE0TEST\nsecret/key+of=the0test0secret0key",
                   0400, "@", S_OK},
        SourceCase{"Environment", "", 0600, "env:KRO_TEST_S3", S_OK},
        SourceCase{"GroupMayRead", kPair.c_str(), 0640, "@", E_INVALIDARG},
        SourceCase{"OthersMayWrite", kPair.c_str(), 0602, "@", E_INVALIDARG},
        SourceCase{"Link", kPair.c_str(), 0600, "@link", E_INVALIDARG},
        SourceCase{"OneLine", "ACCESS0KEY0OF0THE0TEST\n", 0600, "@", E_INVALIDARG},
        SourceCase{"ThreeLines", "ACCESS0KEY0OF0THE0TEST\nsecret/key+of=the0test0secret0key\nx",
                   0600, "@", E_INVALIDARG},
        SourceCase{"SpaceInAKey", "ACCESS0KEY0OF0THE0TEST\nsecret/key+of=the0test0secret0key ",
                   0600, "@", E_INVALIDARG},
        SourceCase{"MissingFile", "", 0600, "file:/nonexistent/kro/s3.keys", STG_E_FILENOTFOUND},
        SourceCase{"RelativeFile", "", 0600, "file:s3.keys", E_INVALIDARG},
        SourceCase{"UnsetVariables", "", 0600, "env:KRO_TEST_NONE", STG_E_FILENOTFOUND},
        SourceCase{"LowerCaseVariable", "", 0600, "env:kro_test_s3", E_INVALIDARG},
        SourceCase{"KeysInline", "", 0600, "ACCESS0KEY0OF0THE0TEST:secret/key", E_INVALIDARG}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
