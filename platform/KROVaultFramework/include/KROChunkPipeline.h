// KROChunkPipeline: hands the bytes of one stream, in order, to a consumer (a digest), so
// that the caller can go on with its I/O while the bytes before are consumed. The first
// chunk's worth of bytes goes to the consumer on the caller's thread, so a small stream
// never pays a thread hand-off; once a stream outgrows one chunk, its bytes are copied into
// chunks consumed by a thread of the pipeline's own, at most `chunks` of them in flight
// (buffers made once and recycled: memory bounded whatever the stream size). When no thread
// or buffers can be had, the consumer runs on the caller's thread instead.
//
// Thread-safety: Push and Drain are called by one thread at a time; the consumer is never
// called by two threads at once, and sees the bytes in the order they were pushed. The
// pipeline owns its thread, its chunks and its consumer (which must not throw); the
// destructor stops the thread (dropping chunks not yet consumed) and joins it, so
// whatever the consumer refers to must outlive the pipeline.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KROTypes.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROChunkPipeline {
 public:
  // Takes the next bytes; its failure stops the stream (it is not called again).
  using Consumer = std::function<HRESULT(const void* data, std::size_t size)>;

  static constexpr std::size_t kDefaultChunkSize = 1024 * 1024;
  static constexpr std::size_t kDefaultChunks = 3;

  // chunkSize and chunks are at least 1.
  explicit KROChunkPipeline(Consumer consumer, std::size_t chunkSize = kDefaultChunkSize,
                            std::size_t chunks = kDefaultChunks);
  ~KROChunkPipeline();
  KROChunkPipeline(const KROChunkPipeline&) = delete;
  KROChunkPipeline& operator=(const KROChunkPipeline&) = delete;

  // Passes the next bytes on; may wait for a chunk to come free. The consumer's first
  // failure (perhaps from bytes pushed before), which every later call returns too;
  // STG_E_INVALIDFUNCTION after Drain.
  HRESULT Push(const void* data, std::size_t size);
  // Waits until the consumer has had every byte pushed, stops the thread and frees the
  // chunks. S_OK, or the consumer's first failure; STG_E_INVALIDFUNCTION when called
  // again. The pipeline is spent then.
  HRESULT Drain();

 private:
  struct Chunk {
    unsigned char* data;
    std::size_t size;
  };

  bool StartThread();  // false when there is no thread or no memory for the buffers
  void Run();
  unsigned char* TakeFree();
  HRESULT Hand(Chunk chunk);
  void Stop();

  Consumer _consumer;
  const std::size_t _chunkSize;
  const std::size_t _chunks;
  HRESULT _failure = S_OK;  // the consumer's first failure; under _mutex once threaded
  // The caller's side.
  std::size_t _inlineBytes = 0;
  bool _threaded = false;
  bool _alone = false;  // no thread could be had: everything runs on the caller's thread
  bool _spent = false;
  unsigned char* _filling = nullptr;
  std::size_t _filled = 0;
  // Shared with the thread, under _mutex.
  std::vector<std::unique_ptr<unsigned char[]>> _buffers;
  std::vector<unsigned char*> _free;
  std::vector<Chunk> _queue;  // a ring of _chunks entries
  std::size_t _head = 0;
  std::size_t _queued = 0;
  bool _busy = false;
  bool _stop = false;
  std::mutex _mutex;
  std::condition_variable _work;      // a chunk was queued, or the thread must stop
  std::condition_variable _returned;  // a chunk was consumed
  std::thread _thread;
};
