// KROZUBCheckoutPlan: what one checkout fetches: the stream names its ticket lists, in
// the ticket's order without repeats, with their sizes as the store describes them (for
// the monitor's total and for cutting the streams into archives; one Stat call for all),
// and the archives of a compressed checkout. The ticket is not trusted here; the store
// checks it on every read.
// A plain value once made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreConnection.h"

class KROZUBCheckoutPlan {
 public:
  struct Stream {
    KROUnicodeString name;
    std::uint64_t size = 0;  // 0 when the store has no such stream
  };
  // Streams [first, last) of Streams() that travel in one archive.
  struct Archive {
    std::size_t first = 0;
    std::size_t last = 0;
  };

  // An archive holds at most this many streams and, unless a single stream is larger,
  // at most this many bytes: few archives for many small streams, and a bounded
  // temporary file (and bounded work lost to a failure) for large ones.
  static constexpr std::size_t kMaxArchiveStreams = 256;
  static constexpr std::uint64_t kMaxArchiveBytes = 512ull * 1024 * 1024;

  // The names connection's ticket lists (ListedNames) and their sizes (one Stat). S_OK;
  // E_ACCESSDENIED when the ticket cannot be read at all (its reason recorded for the
  // calling thread), E_OUTOFMEMORY.
  HRESULT Make(KROZUBStoreConnection& connection);

  const std::vector<Stream>& Streams() const { return _streams; }
  std::uint64_t TotalSize() const { return _total; }
  // Consecutive runs of streams, in order, within the limits above.
  std::vector<Archive> Archives() const;

 private:
  std::vector<Stream> _streams;
  std::uint64_t _total = 0;
};
