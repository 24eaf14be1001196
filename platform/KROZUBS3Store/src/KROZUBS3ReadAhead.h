// KROZUBS3ReadAhead: the blocks of one object fetched ahead of its reader, so that the
// service's latency and the reader's own work (sending the bytes on) overlap. From a
// start offset to the object's end it asks ranged GETs of kBlockSize bytes, each with
// If-Match on the ETag the reader is pinned to, on kHelpers helper threads, never more
// than kAhead blocks fetched or in flight beyond those handed out: memory stays within
// (kAhead + 1) blocks whatever the object's size.
//
// Failures of a block, handed out at its turn (nothing after it is fetched): the object
// replaced meanwhile (KRO_E_ZUB_RETRYABLE, "read it again"), fewer bytes than asked
// (KRO_E_ZUB_STREAM_DAMAGED), request failures as KROZUBS3Request::Perform; each
// recorded for the thread that takes it (KROThreadError).
//
// Thread-safety: Next is called by one thread at a time. The helpers start at
// construction and are stopped and joined at destruction, which waits for the GETs in
// flight (bounded by the requests' timeouts). Holds the connection it needs.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"

class KROZUBS3ReadAhead {
 public:
  static constexpr std::size_t kBlockSize = 4 * 1024 * 1024;
  static constexpr std::size_t kAhead = 2;
  static constexpr std::size_t kHelpers = 2;

  // The blocks of the object of name (ETag etag, size bytes) from offset from on.
  // Throws std::bad_alloc, or std::system_error when not one helper can be started.
  KROZUBS3ReadAhead(std::shared_ptr<const KROZUBS3Connection> connection, KROUnicodeString name,
                    std::string etag, std::uint64_t from, std::uint64_t size);
  ~KROZUBS3ReadAhead();
  KROZUBS3ReadAhead(const KROZUBS3ReadAhead&) = delete;
  KROZUBS3ReadAhead& operator=(const KROZUBS3ReadAhead&) = delete;

  // The next block, in order, into block (whose old buffer is kept for a later block);
  // S_OK with block empty after the last one. A block's failure (see above) is returned
  // at its turn and again at every later call.
  HRESULT Next(std::vector<char>& block);

 private:
  struct Fetched {
    bool done = false;
    HRESULT hr = S_OK;
    KROUnicodeString why;  // the failure's text
    std::vector<char> bytes;
  };

  void Help();
  // Fetches block index into fetched (done is the caller's).
  void Fetch(std::uint64_t index, Fetched& fetched) const;

  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const KROUnicodeString _name;
  const std::string _key, _etag;
  const std::uint64_t _from, _size, _blocks;

  std::mutex _mutex;
  std::condition_variable _changed;
  bool _stopping = false;
  std::uint64_t _nextFetch = 0;  // the next block a helper takes
  std::uint64_t _nextHand = 0;   // the next block Next hands out
  // Block i, fetched or in flight, is in slot i % kAhead: at most kAhead of them are
  // beyond _nextHand.
  std::array<Fetched, kAhead> _slots;
  std::vector<std::vector<char>> _spare;  // buffers handed back, for later blocks
  std::vector<std::jthread> _helpers;     // last: they go first, joined
};
