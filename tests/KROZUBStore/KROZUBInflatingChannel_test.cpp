// KROZUBInflatingChannel, the store's end of a compressed transfer: the original bytes
// restored exactly, anything else refused before the writer could commit it.
#define ZLIB_CONST
#include "KROZUBInflatingChannel.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "KROTestSupport.h"
#include "KROZUBStoreTestSupport.h"

namespace {

// The original in the test below is 3 * kChunk + 1 = 3145729 bytes, an odd length, so no
// power-of-two output buffer above one byte divides it and a short last piece remains.
constexpr std::size_t kChunk = 1024 * 1024;

// Bytes that compress very well, so inflating one small input gives many output buffers.
std::string TextBytes(std::size_t size) {
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) bytes += line;
  // The loop adds whole lines and so overshoots. For 3145729 bytes it stops after 57196 lines of
  // 55 bytes, 3145780 in all, and the last 51 are cut off here.
  bytes.resize(size);
  return bytes;
}

// Takes the place of the store's writer behind the channel. It compares nothing itself, so any
// refusal the test sees comes from the channel.
class RecordingWriter final : public KROZUBStreamWriter {
 public:
  HRESULT Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return S_OK;
  }
  using KROZUBStreamWriter::Commit;
  // Overriding one Commit would hide the base's other overloads; the using line above keeps them
  // callable.
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override {
    stored = info;
    committed = true;
    return S_OK;
  }
  std::string bytes;
  bool committed = false;
};

// The buffer starts at zlib's worst-case length; compress2 then sets size to the length really
// written, and the string is cut to it.
std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), Z_BEST_SPEED);
  out.resize(size);
  return out;
}

struct InflateCase {
  const char* label;
  std::function<void(std::string&)> damage;  // applied to the compressed bytes
  // Added to the original's size to give the size announced to the channel: -1 announces 3145728
  // bytes for a stream of 3145729.
  std::int64_t announcedSkew;
  bool stored;
};

void PrintTo(const InflateCase& c, std::ostream* os) { *os << c.label; }

class InflatingChannelTest : public ::testing::TestWithParam<InflateCase> {};

TEST_P(InflatingChannelTest, CommitsOnlyTheCompleteOriginal) {
  const std::string original = TextBytes(3 * kChunk + 1);
  std::string compressed = Deflate(original);
  GetParam().damage(compressed);
  auto recording = std::make_unique<RecordingWriter>();
  // Taken before the move, since recording is null afterwards and the channel owns the writer.
  RecordingWriter& writer = *recording;
  KROZUBInflatingChannel channel(std::move(recording), original.size() + GetParam().announcedSkew,
                                 "s", "file:///store");

  HRESULT hr = S_OK;
  // A refusal may come from any piece or from the Commit below, so feeding stops at the first
  // failure and the result is carried on.
  for (std::size_t at = 0; at < compressed.size() && SUCCEEDED(hr); at += 1000) {
    hr = channel.Write(compressed.data() + at, std::min<std::size_t>(1000, compressed.size() - at));
  }
  KROZUBStreamInfo stored;
  // The size and digest given here are the true ones in every case, so a failure is due to the
  // damage or the announced size, not to these arguments.
  if (SUCCEEDED(hr))
    hr = channel.Commit({original.size(), kro_store_test::Md5Of(original)}, stored);

  EXPECT_EQ(GetParam().stored, SUCCEEDED(hr));
  EXPECT_EQ(GetParam().stored, writer.committed);
  if (GetParam().stored) {
    EXPECT_EQ(original, writer.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Data, InflatingChannelTest,
    ::testing::Values(InflateCase{"Complete", [](std::string&) {}, 0, true},
                      InflateCase{"Truncated", [](std::string& z) { z.resize(z.size() - 4); }, 0,
                                  false},
                      InflateCase{"TrailingBytes", [](std::string& z) { z += "more"; }, 0, false},
                      InflateCase{"Corrupt",
                                  [](std::string& z) {
                                    z[z.size() / 2] ^= 0x5A;
                                    // Byte 2 follows the two-byte zlib header and starts the first
                                    // deflate block. Flipping its low seven bits changes the
                                    // block's type, so decoding goes wrong from the start.
                                    z[2] ^= 0x7F;
                                  },
                                  0, false},
                      InflateCase{"MoreThanAnnounced", [](std::string&) {}, -1, false}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
