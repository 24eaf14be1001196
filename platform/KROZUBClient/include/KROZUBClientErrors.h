// KROZUBClientErrors: the text of the last failure of the file-server client, kept per
// connection string and per thread.
//
// Every client call (KROZUBClient, KROZUBClientLargeFile) records its failure's text on
// the thread that made the call before it returns, also when the work failed on threads
// of its own (the multi-threaded checkout); so a caller reads, right after a failed
// call on its thread, the text of that call and never one of another thread's call on
// the same connection string (the way errno works). Nothing is shared between threads:
// each thread has its own texts (thread_local), which go with the thread.
#pragma once

#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROZUBClientErrors {
 public:
  // Appends the last failure text recorded on this thread for the connection (nothing
  // when none). May throw std::bad_alloc.
  static void getLastErrorMsg(const KROUnicodeString& connection, KROUnicodeString& message);
  // Records the text as the connection's last failure on this thread. May throw
  // std::bad_alloc.
  static void setLastErrorMsg(const KROUnicodeString& connection, const KROUnicodeString& message);
  // The same for a failure path that already has its code: when the text cannot be
  // recorded (no memory) nothing is, and the code the caller returns still tells the
  // failure. Never throws.
  static void setLastErrorMsgQuietly(const KROUnicodeString& connection,
                                     const char* message) noexcept;
};
