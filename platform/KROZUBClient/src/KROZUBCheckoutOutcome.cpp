#include "KROZUBCheckoutOutcome.h"

#include "KROZUBClientErrors.h"

void KROZUBCheckoutOutcome::Fail(HRESULT hr, const KROUnicodeString& text) {
  HRESULT expected = S_OK;
  _first.compare_exchange_strong(expected, hr);
  try {
    KROZUBClientErrors::setLastErrorMsg(_connection, text);
  } catch (...) {
    // Out of memory even for the message: the result code still tells the failure.
  }
}
