// KROTempName: names of temporary files and folders that tell who made them, so that a
// later process can recognise a temporary whose owner died (KROTempSweep):
//   <prefix><pid>-<start time>-<realm>-<random>
// pid and start time in decimal, the realm in 8 and the random part in 16 lower-case
// hex digits (see KROProcessIdentity). A name may end in a fixed suffix after the random
// part (an extension such as ".zip"), which Owner and KROTempSweep are then given too.
// Thread-safe; the functions throw std::bad_alloc only.
#pragma once

#include <string>
#include <string_view>

#include "KROProcessIdentity.h"
#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROTempName {
 public:
  // A new name of this process under prefix; the random part makes it unique (still
  // create it with O_EXCL or mkdir, which refuse an existing entry).
  static std::string Make(std::string_view prefix);
  // The same for the given owner.
  static std::string Make(std::string_view prefix, const KROProcessIdentity& owner);
  // The owner of name when name is prefix followed by exactly that form, then suffix;
  // false (owner unchanged) for any other name.
  static bool Owner(std::string_view name, std::string_view prefix, KROProcessIdentity& owner,
                    std::string_view suffix = {});
};
