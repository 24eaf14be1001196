#include "KROTieContextGuard.h"

namespace obr::internal {

std::mutex& TieContextGuard() {
  // Never destroyed: adaptors may be released from static destructors.
  static std::mutex* guard = new std::mutex();
  return *guard;
}

}  // namespace obr::internal
