// KROZUBCheckoutOutcome: the result of a checkout as its failures arrive: the code of the
// first failure, and every failure's text as the connection's last error (the latest one
// winning, as for check-in). Thread-safe: download threads report at once.
#pragma once

#include <atomic>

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

 private:
  const KROUnicodeString& _connection;
  std::atomic<HRESULT> _first{S_OK};
};
