// KROTempSweep: removes the temporaries that processes which died (killed, or the
// machine lost power) left in a folder.
//
// An entry is swept only when its name is a KROTempName of the given prefix (and suffix,
// when one is given) and its
// owner is known to have ended (KROProcessIdentity::IsGone): never by age, never an
// entry of a live process or of another realm, never a name without the owner's tag.
// Links are removed themselves, never followed; a folder goes with everything in it,
// without ever leaving it (see KROTreeRemoval). Best effort: an entry that cannot be
// removed (another user's, a read-only folder) stays, silently. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROTempSweep {
 public:
  // Sweeps folder (a native path) for entries of prefix and suffix; the number removed.
  static std::size_t Sweep(const std::string& folder, std::string_view prefix,
                           std::string_view suffix = {});
  // Sweep, the first time this process asks for this folder, prefix and suffix;
  // afterwards 0 at once: a process sweeps a store or staging folder once, not at every
  // file.
  static std::size_t SweepOnce(const std::string& folder, std::string_view prefix,
                               std::string_view suffix = {});
};
