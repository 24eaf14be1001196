/*
 * Fetches an object's blocks on helper threads while the reader works on earlier ones. Each helper
 * in Help claims the next block number under _mutex, fetches it unlocked and puts the result in a
 * slot; Next hands the slots out in order and wakes the helpers as room appears. Buffers go round
 * from Next through _spare back to the helpers.
 */
#include "KROZUBS3ReadAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBS3Request.h"
#include "KROZUBStoreFailure.h"

// The block count is rounded up: 10 MiB from offset 0 make three blocks of 4, 4 and 2 MiB. An
// offset at or past the end makes none, and then no helper starts.
KROZUBS3ReadAhead::KROZUBS3ReadAhead(std::shared_ptr<const KROZUBS3Connection> connection,
                                     KROUnicodeString name, std::string etag, std::uint64_t from,
                                     std::uint64_t size)
    : _connection(std::move(connection)),
      _name(std::move(name)),
      _key(_connection->KeyOf(_name.str())),
      _etag(std::move(etag)),
      _from(from),
      _size(size),
      _blocks(from >= size ? 0 : (size - from + kBlockSize - 1) / kBlockSize) {
  _spare.reserve(kAhead + 1);  // every block there can be: handing one back never allocates
  _helpers.reserve(kHelpers);
  for (std::size_t k = 0; k < std::min<std::uint64_t>(kHelpers, _blocks); ++k) {
    try {
      _helpers.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      // With no helper at all Next would wait forever, so the constructor fails instead.
      if (_helpers.empty()) throw;
      break;  // the helpers that run fetch every block
    }
  }
}

KROZUBS3ReadAhead::~KROZUBS3ReadAhead() {
  {
    // Set under the mutex, so a helper that has just tested its condition cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _changed.notify_all();
  _helpers.clear();  // joins
}

void KROZUBS3ReadAhead::Help() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    // Keeps the window: with kAhead 2 and nothing handed out, blocks 0 and 1 are taken and block 2
    // waits until Next has handed out block 0.
    _changed.wait(lock, [&] {
      return _stopping || _nextFetch >= _blocks || _nextFetch < _nextHand + kAhead;
    });
    if (_stopping || _nextFetch >= _blocks) return;
    const std::uint64_t index = _nextFetch++;
    Fetched fetched;
    if (!_spare.empty()) {
      fetched.bytes = std::move(_spare.back());
      _spare.pop_back();
    }
    // Unlocked during the GET, so the other helper and the reader can go on.
    lock.unlock();
    Fetch(index, fetched);
    lock.lock();
    // After a failure nothing further is fetched: the reader stops at it.
    if (FAILED(fetched.hr)) _nextFetch = _blocks;
    fetched.done = true;
    // The slot is free, since the window let this block start only after block index - kAhead was
    // handed out.
    _slots[index % kAhead] = std::move(fetched);
    _changed.notify_all();
  }
}

void KROZUBS3ReadAhead::Fetch(std::uint64_t index, Fetched& fetched) const {
  const std::uint64_t first = _from + index * kBlockSize;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, _size - first));
  fetched.hr = KROGuard([&]() -> HRESULT {
    // A buffer handed back is as long as a block already: no bytes are cleared again.
    if (fetched.bytes.size() < want) fetched.bytes.resize(want);
    KROZUBS3Request request(*_connection, "GET", _key);
    request.AddHeader("Range: bytes=" + std::to_string(first) + "-" +
                      std::to_string(first + want - 1));
    request.AddHeader("If-Match: " + _etag);
    request.ReceiveInto(fetched.bytes.data(), want);
    KROZUBS3Reply reply;
    const HRESULT hr = request.Perform(reply, "Reading", _name);
    // Perform gives the same code for 412, 500 and 503; only 412 means that If-Match no longer
    // held.
    if (hr == KRO_E_ZUB_RETRYABLE && reply.status == 412) {
      return KROZUBStoreFailure::Record(hr, "Reading", _name, _connection->StoreName(),
                                        "the stream was replaced while being read; read it again");
    }
    if (FAILED(hr)) return hr;
    if (reply.received != want) {
      return KROZUBStoreFailure::Record(KRO_E_ZUB_STREAM_DAMAGED, "Reading", _name,
                                        _connection->StoreName(),
                                        "fewer bytes came than the recorded size");
    }
    // A reused buffer may be longer than the last block; its size tells the reader how many bytes
    // count.
    fetched.bytes.resize(want);
    return S_OK;
  });
  if (FAILED(fetched.hr)) {
    // The error text is kept per thread, so it is carried in fetched for Next to set on the
    // reader's thread.
    KROGuardQuietly([&] { fetched.why = KROThreadError::TextFor(fetched.hr, _name); });
  }
}

HRESULT KROZUBS3ReadAhead::Next(std::vector<char>& block) {
  std::unique_lock<std::mutex> lock(_mutex);
  Fetched& fetched = _slots[_nextHand % kAhead];
  _changed.wait(lock, [&] { return _nextHand >= _blocks || fetched.done; });
  if (_nextHand >= _blocks) {
    block.clear();
    return S_OK;
  }
  // _nextHand stays where it is, so each later call meets the same failure.
  if (FAILED(fetched.hr)) return KROThreadError::Set(fetched.hr, fetched.why);
  if (block.capacity() >= kBlockSize) _spare.push_back(std::move(block));
  block = std::move(fetched.bytes);
  // Clears done as well; otherwise the next block of this slot would look ready before it was
  // fetched.
  fetched = Fetched();
  ++_nextHand;
  lock.unlock();
  _changed.notify_all();
  return S_OK;
}
