/*
 * Reads one part of a stream through two buffers that take turns: one is sent while the other is
 * filled. Open starts the first job; after it, ReadAhead starts Fill on the other slot, and
 * Advance waits in Finish and swaps the slots. Jobs work on Shared, and their results are taken
 * from it only after Finish.
 */
#include "KROStoredStreamFeed.h"

#include <algorithm>
#include <utility>

#include "KROExceptionResult.h"
#include "KROThreadError.h"

using namespace kro_stored;

KROStoredStreamFeed::KROStoredStreamFeed(KROStoredWorkers* workers)
    : _workers(workers), _shared(std::make_shared<Shared>()) {}

KROStoredStreamFeed::~KROStoredStreamFeed() {
  // _job is tested before left and reader, which a running job may be changing.
  if (!_workers || _job || _shared->left == 0 || !_shared->reader) return;
  KROGuardQuietly([&] {
    KROStoredWorkerJob drop(*_workers, _executor, [shared = _shared] { shared->reader.reset(); });
  });
}

void KROStoredStreamFeed::KeepWhy(Shared& shared) {
  shared.why = KROUnicodeString();
  if (SUCCEEDED(shared.failure)) return;
  KROGuardQuietly([&] {
    // Text recorded for another code is not kept; Finish then clears the thread's error.
    if (KROThreadError::Code() == shared.failure) shared.why = KROThreadError::Text();
  });
}

void KROStoredStreamFeed::Fill(Shared& shared, std::size_t slot) {
  KROThreadError::Clear();
  shared.failure = KROGuard([&]() -> HRESULT {
    std::vector<char>& buffer = shared.buffers[slot];
    // A part of 600000 bytes is read as 262144, 262144 and 75712.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(shared.left, kChunk));
    // No larger than the part: most streams are far smaller than a chunk, and a buffer
    // is made (and zeroed) for every request.
    if (buffer.size() < want) buffer.resize(want);
    std::size_t filled = 0;
    while (filled < want) {
      std::size_t got = 0;
      const HRESULT hr = shared.reader->Read(buffer.data() + filled, want - filled, &got);
      if (FAILED(hr)) return hr;
      if (got == 0) return KRO_E_ZUB_STREAM_DAMAGED;  // the stream ended before its record
      filled += got;
    }
    shared.filled[slot] = filled;
    shared.left -= filled;
    return S_OK;
  });
  KeepWhy(shared);
}

boost::asio::awaitable<HRESULT> KROStoredStreamFeed::Open(Opener open, Chooser choose) {
  _executor = co_await net::this_coro::executor;
  Start([shared = _shared, open = std::move(open), choose = std::move(choose)] {
    KROThreadError::Clear();
    shared->failure = open(shared->reader);
    KeepWhy(*shared);
    if (FAILED(shared->failure)) return;
    shared->info = shared->reader->Info();
    shared->opened = true;
    Part part;
    shared->failure = KROGuard([&] {
      part = choose(shared->info);
      return S_OK;
    });
    if (SUCCEEDED(shared->failure) && part.count > 0) {
      shared->failure = shared->reader->Skip(part.first);
      KeepWhy(*shared);
    }
    if (FAILED(shared->failure)) return;
    shared->left = part.count;
    if (part.count > 0) Fill(*shared, 0);
  });
  co_return co_await Finish();
}

std::span<const char> KROStoredStreamFeed::Chunk() const {
  return {_shared->buffers[_current].data(), _shared->filled[_current]};
}

void KROStoredStreamFeed::ReadAhead() {
  const std::size_t next = 1 - _current;
  // Set before the early return: after the last chunk this makes Chunk() empty, which ends the
  // sending loop in Get. The old count would send old bytes again.
  _shared->filled[next] = 0;
  if (_shared->left == 0) return;
  // The executor is the coroutine's: the job that opened the stream was made on it.
  Start([shared = _shared, next] { Fill(*shared, next); });
}

boost::asio::awaitable<HRESULT> KROStoredStreamFeed::Advance() {
  const HRESULT hr = co_await Finish();
  // Swapped after a failure too; the slot then counts 0 bytes, because Fill sets filled only when
  // it succeeds.
  _current = 1 - _current;
  co_return hr;
}

void KROStoredStreamFeed::Start(std::function<void()> job) {
  if (_workers) {
    _job.emplace(*_workers, _executor, std::move(job));
  } else {
    _ranHere = true;
    job();
  }
}

boost::asio::awaitable<HRESULT> KROStoredStreamFeed::Finish() {
  // ReadAhead started nothing, as the part was read to its end.
  if (!_job && !_ranHere) co_return S_OK;
  _ranHere = false;
  if (_job) {
    const HRESULT ran = co_await _job->Wait();
    _job.reset();
    // The pool's failure goes first, since the job may not have run and set failure.
    if (FAILED(ran)) co_return ran;
  }
  const HRESULT hr = _shared->failure;
  if (FAILED(hr)) {
    // The worker's words for it, or none: never an older failure of this thread.
    if (_shared->why.IsEmpty()) {
      KROThreadError::Clear();
    } else {
      KROThreadError::Set(hr, _shared->why);
    }
  }
  co_return hr;
}
