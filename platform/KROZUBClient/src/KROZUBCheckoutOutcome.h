// KROZUBCheckoutOutcome: the result of a checkout as its failures arrive: the code of the
// first failure, and the latest failure's text (the latest one winning, as for check-in),
// which Finish hands to the connection string's last error (KROZUBClientErrors) on the
// thread that calls it, the caller's thread: download threads fail on their own threads,
// and the caller reads the text on its own. Thread-safe: download threads report at once.
#pragma once

#include <atomic>
#include <mutex>

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBCheckoutOutcome {
 public:
  // connection must outlive the object.
  explicit KROZUBCheckoutOutcome(const KROUnicodeString& connection) : _connection(connection) {}

  // hr must be a failure code. The text must not hold a ticket.
  void Fail(HRESULT hr, const KROUnicodeString& text);
  // S_OK, or the first failure's code.
  HRESULT Result() const { return _first.load(); }
  // Records the latest failure's text (if any) as the connection string's last error for
  // the calling thread and returns Result(). Never throws.
  HRESULT Finish() const;

 private:
  const KROUnicodeString& _connection;
  std::atomic<HRESULT> _first{S_OK};
  mutable std::mutex _mutex;  // guards _latest
  KROUnicodeString _latest;
};
