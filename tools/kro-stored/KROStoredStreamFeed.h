// KROStoredStreamFeed: the body of a GET, read from the store on the workers, never on
// the io thread (a store's read may wait on a network: an S3 GET), one chunk ahead of the
// sending: while the io thread sends a chunk, a worker fills the next. A feed without
// workers (a store whose reads never wait on a network) reads on the io thread, each
// chunk before it is sent. Memory: two chunks of kChunk bytes at most (one when the body
// fits in one), whatever the stream.
//
// Open runs the store's open, the request's choice of the part to send (from the
// stream's record) and the first chunk's read as one job; then Chunk, ReadAhead and
// Advance go through the part. What a job touches is shared with it, so a coroutine that
// ends early (a failed write) leaves nothing the job still uses; the reader ends on the
// thread that drops it last.
//
// Not thread-safe: one coroutine, on its io thread, uses a feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "KROStoredAsio.h"
#include "KROStoredWorkerJob.h"
#include "KROStoredWorkers.h"
#include "KROZUBStreamTypes.h"

class KROStoredStreamFeed {
 public:
  static constexpr std::size_t kChunk = 256 * 1024;

  // The part a request wants of a stream: count bytes from first (count 0: nothing is
  // read, as for a request that is refused).
  struct Part {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
  };
  // Opens the stream (on a worker): the store's open. Must not throw, and must hold
  // what it uses by value (it may outlive the coroutine).
  using Opener = std::function<HRESULT(std::unique_ptr<KROZUBStreamReader>& reader)>;
  // The part to send, from the opened stream's record (on a worker; pure, by value; an
  // exception becomes the failure of Open).
  using Chooser = std::function<Part(const KROZUBStreamInfo& info)>;

  // workers: null to read on the calling thread.
  explicit KROStoredStreamFeed(KROStoredWorkers* workers);
  // A reader left before the part's end (the connection failed) may still wait for
  // bytes it fetched ahead: it is dropped on a worker, not on the io thread.
  ~KROStoredStreamFeed();
  KROStoredStreamFeed(const KROStoredStreamFeed&) = delete;
  KROStoredStreamFeed& operator=(const KROStoredStreamFeed&) = delete;

  // Opens the stream, chooses the part and reads its first chunk. S_OK when the stream
  // was opened and the first chunk read; else the open's failure (with its text recorded
  // for this thread, KROThreadError), or the first read's: the reader's code,
  // KRO_E_ZUB_STREAM_DAMAGED when it ended before the part did; KRO_E_ZUB_RETRYABLE
  // when the server stopped before the job ran; E_OUTOFMEMORY. Opened says whether the
  // open succeeded (Info and the part are known then).
  boost::asio::awaitable<HRESULT> Open(Opener open, Chooser choose);
  bool Opened() const { return _shared->opened; }
  const KROZUBStreamInfo& Info() const { return _shared->info; }

  // The chunk read last: empty once the whole part was handed out.
  std::span<const char> Chunk() const;
  // Starts reading the chunk after Chunk() on the workers (nothing after the last);
  // Chunk() stays as it is until Advance. Throws std::bad_alloc (nothing started).
  void ReadAhead();
  // Waits for the chunk ReadAhead started and makes it Chunk() (empty after the last).
  // Failures as the first read's in Open. Call it after every ReadAhead, also when the
  // sending failed meanwhile.
  boost::asio::awaitable<HRESULT> Advance();

 private:
  // What the jobs fill; shared with them.
  struct Shared {
    std::unique_ptr<KROZUBStreamReader> reader;
    KROZUBStreamInfo info;
    bool opened = false;
    std::uint64_t left = 0;  // bytes of the part not yet read
    std::vector<char> buffers[2];
    std::size_t filled[2] = {0, 0};
    HRESULT failure = S_OK;  // of the last job
    KROUnicodeString why;    // its text, carried to the io thread
  };

  // Fills buffer slot of shared with the next bytes of the part (on a worker).
  static void Fill(Shared& shared, std::size_t slot);
  // Keeps the text this thread recorded for shared's failure, for the io thread.
  static void KeepWhy(Shared& shared);
  // Runs job on the workers as _job, or here without workers.
  void Start(std::function<void()> job);
  // Waits for _job; the job's failure or the pool's.
  boost::asio::awaitable<HRESULT> Finish();

  KROStoredWorkers* const _workers;
  boost::asio::any_io_executor _executor;  // the coroutine's, from Open
  const std::shared_ptr<Shared> _shared;
  std::size_t _current = 0;  // the slot of Chunk()
  std::optional<KROStoredWorkerJob> _job;
  bool _ranHere = false;  // a job ran on this thread, its outcome not yet taken
};
