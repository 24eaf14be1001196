// KROZUBS3LeftoverSweep: clears what writers of a store that died mid-upload left
// behind: objects under its hidden PREFIX ".tmp/" (no stream's name begins with ".", so
// all there is the store's own staging, KROZUBS3StagedObject) and unfinished multipart
// uploads of keys the store makes (a stream's, or one under ".tmp/"), each only when it
// was begun before a given time (by the service's clock), so the uploads of a writer at
// work now are kept. Nothing else of the bucket is touched, not even another store's
// under a longer prefix. It lists a page of 1000 at a time, at most
// kPages pages of each kind, and removes up to KROZUBS3StoreBatch::kInFlight at once.
// Thread-safe (it keeps nothing).
#pragma once

#include <chrono>
#include <cstddef>

#include "KROTypes.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3StoreBackend.h"

class KROZUBS3LeftoverSweep {
 public:
  // The most pages of a listing one sweep reads (of each kind).
  static constexpr std::size_t kPages = 100;

  // Removes the leftovers begun before begunBefore and counts them in swept. A failure
  // of a listing as KROZUBS3Request::Perform (what was removed until then is counted); a
  // failure to remove one leftover is counted in swept.failed, not returned. E_OUTOFMEMORY.
  static HRESULT Run(const KROZUBS3Connection& connection,
                     std::chrono::system_clock::time_point begunBefore, KROZUBS3Swept& swept);
};
