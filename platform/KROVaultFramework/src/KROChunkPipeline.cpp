/*
 * Feeds a byte stream to a consumer function in order, and moves that work to a worker thread once
 * the stream outgrows one chunk. Until then Push calls the consumer directly; afterwards it copies
 * the bytes into chunks that go from the free list through a ring queue to the worker and back.
 * The first consumer failure sticks and reaches the caller through Push or Drain. Drain ends the
 * stream, and both refuse to work after it.
 */
#include "KROChunkPipeline.h"

#include <algorithm>
#include <cstring>
#include <exception>

KROChunkPipeline::KROChunkPipeline(Consumer consumer, std::size_t chunkSize, std::size_t chunks)
    : _consumer(std::move(consumer)),
      _chunkSize(std::max<std::size_t>(chunkSize, 1)),
      _chunks(std::max<std::size_t>(chunks, 1)) {}

KROChunkPipeline::~KROChunkPipeline() { Stop(); }

void KROChunkPipeline::Stop() {
  // After Drain has joined the thread, the destructor's call ends here.
  if (!_thread.joinable()) return;
  {
    // Without the mutex the worker could test its condition, miss the notification and sleep
    // forever, leaving join stuck.
    const std::lock_guard lock(_mutex);
    _stop = true;
  }
  _work.notify_one();
  _thread.join();
}

bool KROChunkPipeline::StartThread() {
  try {
    _buffers.reserve(_chunks);
    _free.reserve(_chunks);
    _queue.resize(_chunks);
    for (std::size_t i = 0; i < _chunks; ++i) {
      _buffers.push_back(std::make_unique_for_overwrite<unsigned char[]>(_chunkSize));
      _free.push_back(_buffers.back().get());
    }
    _thread = std::thread([this] { Run(); });
    return true;
  } catch (...) {
    _free.clear();
    _buffers.clear();
    return false;
  }
}

void KROChunkPipeline::Run() {
  std::unique_lock lock(_mutex);
  for (;;) {
    _work.wait(lock, [this] { return _stop || _queued > 0; });
    // Stopping wins over queued chunks, which are then dropped, so Drain waits for an empty queue
    // before it calls Stop.
    if (_stop) return;
    const Chunk chunk = _queue[_head];
    _head = (_head + 1) % _chunks;
    --_queued;
    // The chunk has left the queue but is not consumed yet; without this flag Drain would see an
    // empty queue and finish too early.
    _busy = true;
    const bool failed = FAILED(_failure);
    lock.unlock();
    // After a failure chunks are no longer consumed but still go back to the free list, otherwise
    // TakeFree could wait forever.
    const HRESULT hr = failed ? _failure : _consumer(chunk.data, chunk.size);
    lock.lock();
    if (FAILED(hr)) _failure = hr;
    _busy = false;
    _free.push_back(chunk.data);  // never past its reserved capacity: there are _chunks
    _returned.notify_one();
  }
}

unsigned char* KROChunkPipeline::TakeFree() {
  std::unique_lock lock(_mutex);
  _returned.wait(lock, [this] { return !_free.empty(); });
  unsigned char* chunk = _free.back();
  _free.pop_back();
  return chunk;
}

HRESULT KROChunkPipeline::Hand(Chunk chunk) {
  HRESULT failure = S_OK;
  {
    const std::lock_guard lock(_mutex);
    // The slot after the last queued one, wrapping round: with 4 chunks, _head 3 and 2 queued, it
    // is (3 + 2) % 4 = 1. There are as many slots as buffers, so no queued chunk is overwritten.
    _queue[(_head + _queued) % _chunks] = chunk;
    ++_queued;
    failure = _failure;
  }
  _work.notify_one();
  return failure;
}

HRESULT KROChunkPipeline::Push(const void* data, std::size_t size) {
  if (_spent) return STG_E_INVALIDFUNCTION;
  if (!_threaded) {
    if (FAILED(_failure)) return _failure;
    // With a chunk size of 100, pushes of 60 and 40 bytes are both consumed here (40 <= 100 - 60);
    // one more byte starts the thread.
    if (_alone || size <= _chunkSize - _inlineBytes) {
      _inlineBytes += size;
      if (size != 0) _failure = _consumer(data, size);
      return _failure;
    }
    // The stream outgrows one chunk: from here on its bytes are consumed beside the caller.
    _threaded = StartThread();
    if (!_threaded) {
      // Without a thread the rest of the stream is consumed on the caller's thread, whatever its
      // size.
      _alone = true;
      _failure = _consumer(data, size);
      return _failure;
    }
  }
  HRESULT hr = S_OK;
  {
    const std::lock_guard lock(_mutex);
    hr = _failure;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0 && SUCCEEDED(hr)) {
    if (_filling == nullptr) _filling = TakeFree();
    const std::size_t part = std::min(size, _chunkSize - _filled);
    std::memcpy(_filling + _filled, bytes, part);
    _filled += part;
    bytes += part;
    size -= part;
    if (_filled == _chunkSize) {
      hr = Hand({_filling, _filled});
      _filling = nullptr;
      _filled = 0;
    }
  }
  if (SUCCEEDED(hr)) {
    const std::lock_guard lock(_mutex);
    hr = _failure;
  }
  return hr;
}

HRESULT KROChunkPipeline::Drain() {
  if (_spent) return STG_E_INVALIDFUNCTION;
  _spent = true;
  if (!_threaded) return _failure;
  if (_filling != nullptr) {
    Hand({_filling, _filled});
    _filling = nullptr;
  }
  HRESULT hr = S_OK;
  {
    std::unique_lock lock(_mutex);
    _returned.wait(lock, [this] { return _queued == 0 && !_busy; });
    hr = _failure;
  }
  Stop();
  // A spent pipeline may be kept a while by its owner: its chunks are not.
  _free.clear();
  _buffers.clear();
  return hr;
}
