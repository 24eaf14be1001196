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
};
