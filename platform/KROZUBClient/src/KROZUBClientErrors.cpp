/*
 * Keeps the latest error text for each connection string, separately for each thread. A text must
 * therefore be fetched on the thread that recorded it.
 */
#include "KROZUBClientErrors.h"

#include <map>
#include <string>

#include "KROExceptionResult.h"

namespace {

// This thread's texts by connection string: a host uses a handful of connection strings.
std::map<std::string, std::string>& ThisThread() {
  thread_local std::map<std::string, std::string> byConnection;
  return byConnection;
}

}  // namespace

void KROZUBClientErrors::getLastErrorMsg(const KROUnicodeString& connection,
                                         KROUnicodeString& message) {
  const std::map<std::string, std::string>& texts = ThisThread();
  // Appends to what message already holds, and leaves it alone when no text is recorded. Reading
  // does not clear the entry.
  if (const auto it = texts.find(connection.str()); it != texts.end()) message.Append(it->second);
}

void KROZUBClientErrors::setLastErrorMsg(const KROUnicodeString& connection,
                                         const KROUnicodeString& message) {
  ThisThread()[connection.str()] = message.str();
}

void KROZUBClientErrors::setLastErrorMsgQuietly(const KROUnicodeString& connection,
                                                const char* message) noexcept {
  // The string is built inside the guarded lambda, because an exception escaping this noexcept
  // function would end the process.
  KROGuardQuietly([&] { setLastErrorMsg(connection, KROUnicodeString(message)); });
}
