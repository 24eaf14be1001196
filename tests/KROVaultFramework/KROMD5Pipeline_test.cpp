// The MD5 hashed beside its caller is the MD5 of the whole stream, for streams on either
// side of one chunk, and a spent digest says so instead of giving a second one.
#include "KROMD5Pipeline.h"

#include <string>

#include "KROTestSupport.h"

namespace {

constexpr std::size_t kChunk = KROChunkPipeline::kDefaultChunkSize;

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
  return bytes;
}

KROMD5 BuilderDigest(const std::string& bytes) {
  KROMD5Builder md5;
  KROMD5 digest;
  EXPECT_HR(S_OK, md5.Update(bytes.data(), bytes.size()));
  EXPECT_HR(S_OK, md5.Finish(digest));
  return digest;
}

class MD5Pipeline : public testing::TestWithParam<std::size_t> {};

TEST_P(MD5Pipeline, GivesTheDigestOfTheWhole) {
  const std::string bytes = Bytes(GetParam());
  KROMD5Pipeline md5;
  constexpr std::size_t kPiece = 256 * 1024 + 3;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    ASSERT_HR(S_OK, md5.Update(bytes.data() + at, std::min(kPiece, bytes.size() - at)));
  }
  KROMD5 digest;
  ASSERT_HR(S_OK, md5.Finish(digest));
  EXPECT_EQ(digest.ToHex(), BuilderDigest(bytes).ToHex());

  KROMD5 again = KROMD5::DEFAULT_KROMD5;
  EXPECT_TRUE(FAILED(md5.Finish(again)));
  EXPECT_TRUE(FAILED(md5.Update("x", 1)));
  EXPECT_EQ(again, KROMD5::DEFAULT_KROMD5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MD5Pipeline,
                         testing::Values(0, 1, kChunk - 1, kChunk, kChunk + 1,
                                         5 * kChunk + kChunk / 2));

}  // namespace
