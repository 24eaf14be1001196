// KROZUBClientErrors: the text of the last failure of the file-server client, kept per
// connection string. Thread-safe.
#pragma once

#include "KROUnicodeString.h"

class KROZUBClientErrors {
 public:
  // Appends the last failure text recorded for the connection (nothing when none).
  static void getLastErrorMsg(const KROUnicodeString& connection, KROUnicodeString& message);
  // Records the text as the connection's last failure.
  static void setLastErrorMsg(const KROUnicodeString& connection, const KROUnicodeString& message);
  // The same for a failure path that already has its code: when the text cannot be
  // recorded (no memory) nothing is, and the code the caller returns still tells the
  // failure. Never throws.
  static void setLastErrorMsgQuietly(const KROUnicodeString& connection,
                                     const char* message) noexcept;
};
