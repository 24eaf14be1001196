/*
 * Runs a check-in as one session and keeps exceptions from reaching the caller. The session gets
 * the store access, source, monitor and handler, and its result is returned unchanged.
 */
#include "KROZUBClient.h"

#include "KROExceptionResult.h"
#include "KROZUBCheckinSession.h"
#include "KROZUBClientErrors.h"

HRESULT KROZUBClient::Checkin(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                              const KROUnicodeString& connection1,
                              const KROListValKROUnicodeString& /*list1*/,
                              const KROListValKROUnicodeString& /*list2*/,
                              KROInputStreamSource& source, const KROUnicodeString& /*connection2*/,
                              KROUnicodeString& receipt, KROIZUBClientMonitor* monitor,
                              KROHashDico* /*options*/, int handler) {
  try {
    KROZUBCheckinSession session(KROZUBStoreAccess{actionURL, ticket, {}}, connection1, source,
                                 monitor, handler);
    return session.Run(receipt);
  } catch (...) {
    // Must be called inside the catch block, while the exception is still the current one. The
    // text is then stored under connection1 by a noexcept call, so reporting the failure cannot
    // throw a second time.
    const HRESULT hr = KROResultFromCaughtException();
    KROZUBClientErrors::setLastErrorMsgQuietly(connection1, hr == E_OUTOFMEMORY
                                                                ? "check-in ran out of memory"
                                                                : "check-in failed unexpectedly");
    return hr;
  }
}
