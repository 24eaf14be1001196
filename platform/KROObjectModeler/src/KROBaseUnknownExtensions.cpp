#include "KROBaseUnknownExtensions.h"

std::mutex& ExtensionsGuard() {
  // Never destroyed: objects may be released from static destructors.
  static std::mutex* guard = new std::mutex();
  return *guard;
}
