#include "KROZUBCheckoutOutcome.h"

#include "KROExceptionResult.h"
#include "KROZUBClientErrors.h"

void KROZUBCheckoutOutcome::Fail(HRESULT hr, const KROUnicodeString& text) {
  HRESULT expected = S_OK;
  _first.compare_exchange_strong(expected, hr);
  // Out of memory even for the message: the result code still tells the failure.
  KROGuardQuietly([&] {
    std::lock_guard<std::mutex> lock(_mutex);
    _latest = text;
  });
}

HRESULT KROZUBCheckoutOutcome::Finish() const {
  const HRESULT result = Result();
  if (FAILED(result)) {
    KROGuardQuietly([&] {
      std::lock_guard<std::mutex> lock(_mutex);
      KROZUBClientErrors::setLastErrorMsg(_connection, _latest);
    });
  }
  return result;
}
