// The copy of a stream into a lock bytes, with the MD5 of its chunks computed beside the
// writes (the stream is longer than one chunk of the digest's pipeline): every mix of full
// and partial reads gives the bytes, and a failing check still fails the copy.
#include "KROZUBStreamCopy.h"

#include <algorithm>
#include <vector>

#include "KROFile.h"
#include "KROILockBytes2Wrapper.h"
#include "KROMD5Builder.h"
#include "KROTestSupport.h"

namespace {

constexpr std::size_t kChunk = 1024 * 1024;

// A stream in memory, handed out in pieces of the given sizes, in turn.
class PiecewiseReader : public KROZUBStreamReader {
 public:
  PiecewiseReader(std::string bytes, std::vector<std::size_t> pieces, KROZUBStreamInfo info)
      : _bytes(std::move(bytes)), _pieces(std::move(pieces)), _info(info) {}
  HRESULT Read(void* data, std::size_t size, std::size_t* read) override {
    const std::size_t piece = _pieces[_turn++ % _pieces.size()];
    *read = std::min({size, piece, _bytes.size() - _at});
    std::copy_n(_bytes.data() + _at, *read, static_cast<char*>(data));
    _at += *read;
    return S_OK;
  }
  const KROZUBStreamInfo& Info() const override { return _info; }

 private:
  std::string _bytes;
  std::vector<std::size_t> _pieces;
  KROZUBStreamInfo _info;
  std::size_t _at = 0;
  std::size_t _turn = 0;
};

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

KROMD5 Md5(const std::string& bytes) {
  KROMD5Builder md5;
  KROMD5 digest;
  md5.Update(bytes.data(), bytes.size());
  md5.Finish(digest);
  return digest;
}

struct CopyCase {
  const char* name;
  std::vector<std::size_t> pieces;
  long recordedSizeDelta;  // recorded size minus the real one
  bool wrongMd5;
  HRESULT expected;
};

class StreamCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(StreamCopy, WritesTheBytesOrReportsTheCheck) {
  const CopyCase& c = GetParam();
  const std::string bytes = Bytes(3 * kChunk + kChunk / 2);
  KROZUBStreamInfo recorded{
      static_cast<std::uint64_t>(static_cast<long>(bytes.size()) + c.recordedSizeDelta),
      Md5(c.wrongMd5 ? bytes + "x" : bytes)};
  PiecewiseReader reader(bytes, c.pieces, recorded);
  KROZUBStreamCheck check("stream", recorded, true);

  kro_test::TempDir dir;
  const std::string path = (dir.path() / "out").string();
  KROILockBytes2* target = nullptr;
  ASSERT_HR(S_OK, KROCreateFileILockBytes2(path.c_str(), &target, 0));
  ASSERT_HR(S_OK, target->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  std::vector<unsigned char> buffer(kChunk);
  std::string error;
  EXPECT_HR(c.expected, KROZUBStreamCopy::Copy(reader, *target, check, buffer, {}, error));
  target->Close(0);
  target->Release();
  if (SUCCEEDED(c.expected)) {
    EXPECT_EQ(bytes, kro_test::ReadFile(path));
    EXPECT_TRUE(error.empty()) << error;
  } else {
    EXPECT_FALSE(error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StreamCopy,
    testing::Values(CopyCase{"FullChunks", {kChunk}, 0, false, S_OK},
                    CopyCase{"PartialPieces", {kChunk / 3}, 0, false, S_OK},
                    CopyCase{"MixedPieces", {kChunk, kChunk, 1000, kChunk}, 0, false, S_OK},
                    CopyCase{"WrongChecksum", {kChunk}, 0, true, KRO_E_ZUB_STREAM_DAMAGED},
                    CopyCase{"StreamLongerThanRecorded",
                             {kChunk},
                             -static_cast<long>(kChunk),
                             false,
                             KRO_E_ZUB_SIZE_MISMATCH},
                    CopyCase{
                        "StreamShorterThanRecorded", {kChunk}, 10, false, KRO_E_ZUB_SIZE_MISMATCH}),
    [](const testing::TestParamInfo<CopyCase>& p) { return p.param.name; });

// A file whose writes fail from a given offset on, as a full disk would.
class FullAt : public KROILockBytes2Wrapper {
 public:
  FullAt(KROILockBytes2* file, std::uint64_t limit) : KROILockBytes2Wrapper(file), _limit(limit) {}
  HRESULT WriteAt(std::uint64_t offset, const void* data, ULONG count, ULONG* written) override {
    if (offset + count > _limit) return STG_E_MEDIUMFULL;
    return KROILockBytes2Wrapper::WriteAt(offset, data, count, written);
  }

 private:
  std::uint64_t _limit;
};

// The writes behind the reads fail on the writer's thread, or on the caller's for the
// first chunk: either way the copy fails with the write's code and the byte it failed at.
TEST(StreamCopyWrites, AFailedWriteFailsTheCopyNamingItsByte) {
  const std::string bytes = Bytes(3 * kChunk + kChunk / 2);
  const KROZUBStreamInfo recorded{bytes.size(), Md5(bytes)};
  for (const std::uint64_t limit : {std::uint64_t{kChunk / 2}, std::uint64_t{2 * kChunk + 1}}) {
    SCOPED_TRACE(limit);
    PiecewiseReader reader(bytes, {kChunk}, recorded);
    KROZUBStreamCheck check("stream", recorded, true);
    kro_test::TempDir dir;
    KROILockBytes2* file = nullptr;
    ASSERT_HR(S_OK, KROCreateFileILockBytes2((dir.path() / "out").string().c_str(), &file, 0));
    ASSERT_HR(S_OK, file->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
    auto* target = new FullAt(file, limit);
    std::vector<unsigned char> buffer(kChunk);
    std::string error;
    EXPECT_HR(STG_E_MEDIUMFULL, KROZUBStreamCopy::Copy(reader, *target, check, buffer, {}, error));
    const std::string at = "at byte " + std::to_string(limit / kChunk * kChunk);
    EXPECT_NE(std::string::npos, error.find("writing the destination failed " + at)) << error;
    target->Close(0);
    target->Release();
  }
}

}  // namespace
