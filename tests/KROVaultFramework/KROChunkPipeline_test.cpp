// The pipeline that consumes a stream beside its caller: the consumer gets every byte in
// order whatever the pieces pushed and the chunks in flight, a stream of one chunk never
// leaves the caller's thread, a consumer's failure stops the stream and is reported, and
// a pipeline dropped mid-stream stops its thread.
#include "KROChunkPipeline.h"

#include <string>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 5));
  return bytes;
}

// What the consumer saw, call by call; only written by the consumer, read after Drain or
// destruction (which join the pipeline's thread).
struct Seen {
  std::string bytes;
  std::vector<std::thread::id> threads;
  std::size_t calls = 0;
  std::size_t failAt = SIZE_MAX;  // the call that fails, counted from 0
  HRESULT failure = S_OK;

  KROChunkPipeline::Consumer Consumer() {
    return [this](const void* data, std::size_t size) -> HRESULT {
      if (calls++ == failAt) return failure;
      bytes.append(static_cast<const char*>(data), size);
      threads.push_back(std::this_thread::get_id());
      return S_OK;
    };
  }
};

HRESULT PushInPieces(KROChunkPipeline& pipeline, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const HRESULT hr = pipeline.Push(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

struct OrderCase {
  const char* name;
  std::size_t chunkSize;
  std::size_t chunks;
  std::size_t total;
  std::size_t piece;
  bool callerOnly;  // every byte consumed on the caller's thread
};

class ChunkPipelineOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ChunkPipelineOrder, TheConsumerGetsEveryByteInOrder) {
  const OrderCase& c = GetParam();
  const std::string bytes = Bytes(c.total);
  Seen seen;
  KROChunkPipeline pipeline(seen.Consumer(), c.chunkSize, c.chunks);
  ASSERT_HR(S_OK, PushInPieces(pipeline, bytes, c.piece));
  ASSERT_HR(S_OK, pipeline.Drain());
  EXPECT_EQ(seen.bytes, bytes);
  bool callerOnly = true;
  for (const std::thread::id id : seen.threads) callerOnly &= id == std::this_thread::get_id();
  EXPECT_EQ(callerOnly, c.callerOnly);
}

INSTANTIATE_TEST_SUITE_P(Streams, ChunkPipelineOrder,
                         testing::Values(OrderCase{"Empty", 16, 3, 0, 1, true},
                                         OrderCase{"OneChunkInPieces", 16, 3, 16, 5, true},
                                         OrderCase{"OneChunkAtOnce", 16, 3, 16, 16, true},
                                         OrderCase{"OneByteMore", 16, 3, 17, 16, false},
                                         OrderCase{"ManySmallPieces", 16, 2, 1000, 7, false},
                                         OrderCase{"PiecesOfManyChunks", 16, 3, 1000, 100, false},
                                         OrderCase{"OneChunkInFlight", 16, 1, 500, 33, false},
                                         OrderCase{"PieceAsLargeAsTheStream", 16, 3, 1000, 1000,
                                                   false}),
                         [](const testing::TestParamInfo<OrderCase>& p) { return p.param.name; });

struct FailureCase {
  const char* name;
  std::size_t total;
  std::size_t failAt;  // the consumer call that fails
};

class ChunkPipelineFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ChunkPipelineFailure, TheConsumersFailureStopsTheStream) {
  const FailureCase& c = GetParam();
  const std::string bytes = Bytes(c.total);
  Seen seen;
  seen.failAt = c.failAt;
  seen.failure = STG_E_MEDIUMFULL;
  KROChunkPipeline pipeline(seen.Consumer(), 16, 2);
  const HRESULT pushed = PushInPieces(pipeline, bytes, 10);
  EXPECT_TRUE(pushed == S_OK || pushed == STG_E_MEDIUMFULL) << std::hex << pushed;
  EXPECT_HR(STG_E_MEDIUMFULL, pipeline.Drain());
  EXPECT_EQ(seen.calls, c.failAt + 1) << "consumed after its failure";
  EXPECT_EQ(seen.bytes, bytes.substr(0, seen.bytes.size()));
  EXPECT_HR(STG_E_INVALIDFUNCTION, pipeline.Push("x", 1));
  EXPECT_HR(STG_E_INVALIDFUNCTION, pipeline.Drain());
}

INSTANTIATE_TEST_SUITE_P(Streams, ChunkPipelineFailure,
                         testing::Values(FailureCase{"OnTheCallersThread", 200, 0},
                                         FailureCase{"OnThePipelinesThread", 200, 3},
                                         FailureCase{"OnTheLastChunk", 64, 4}),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

TEST(ChunkPipeline, ASpentPipelineRefusesMore) {
  Seen seen;
  KROChunkPipeline pipeline(seen.Consumer(), 16, 2);
  ASSERT_HR(S_OK, PushInPieces(pipeline, Bytes(100), 10));
  ASSERT_HR(S_OK, pipeline.Drain());
  EXPECT_HR(STG_E_INVALIDFUNCTION, pipeline.Push("x", 1));
  EXPECT_HR(STG_E_INVALIDFUNCTION, pipeline.Drain());
  EXPECT_EQ(seen.bytes, Bytes(100));
}

// A stream given up half-way (its writer failed elsewhere) must not leave a thread behind
// nor hand the consumer anything out of order.
TEST(ChunkPipeline, AStreamGivenUpStopsItsThread) {
  const std::string bytes = Bytes(4000);
  Seen seen;
  {
    KROChunkPipeline pipeline(seen.Consumer(), 16, 3);
    ASSERT_HR(S_OK, PushInPieces(pipeline, bytes, 50));
  }
  EXPECT_EQ(seen.bytes, bytes.substr(0, seen.bytes.size()));
}

}  // namespace
