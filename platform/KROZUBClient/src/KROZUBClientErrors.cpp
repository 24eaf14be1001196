#include "KROZUBClientErrors.h"

#include <map>
#include <mutex>
#include <string>

#include "KROExceptionResult.h"

namespace {

struct LastErrors {
  std::mutex mutex;
  std::map<std::string, std::string> byConnection;
};

LastErrors& Registry() {
  static LastErrors registry;
  return registry;
}

}  // namespace

void KROZUBClientErrors::getLastErrorMsg(const KROUnicodeString& connection,
                                         KROUnicodeString& message) {
  LastErrors& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.byConnection.find(connection.str());
  if (it != registry.byConnection.end()) message.Append(it->second);
}

void KROZUBClientErrors::setLastErrorMsg(const KROUnicodeString& connection,
                                         const KROUnicodeString& message) {
  LastErrors& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.byConnection[connection.str()] = message.str();
}

void KROZUBClientErrors::setLastErrorMsgQuietly(const KROUnicodeString& connection,
                                                const char* message) noexcept {
  KROGuardQuietly([&] { setLastErrorMsg(connection, KROUnicodeString(message)); });
}
