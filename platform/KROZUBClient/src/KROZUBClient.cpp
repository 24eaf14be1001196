#include "KROZUBClient.h"

#include <new>

#include "KROZUBCheckinSession.h"
#include "KROZUBClientErrors.h"

namespace {

void RecordQuietly(const KROUnicodeString& connection, const char* text) {
  try {
    KROZUBClientErrors::setLastErrorMsg(connection, text);
  } catch (...) {
    // Out of memory even for the message: the result code still tells the failure.
  }
}

}  // namespace

HRESULT KROZUBClient::Checkin(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                              const KROUnicodeString& connection1,
                              const KROListValKROUnicodeString& /*list1*/,
                              const KROListValKROUnicodeString& /*list2*/,
                              KROInputStreamSource& source, const KROUnicodeString& /*connection2*/,
                              KROUnicodeString& receipt, KROIZUBClientMonitor* monitor,
                              KROHashDico* /*options*/, int handler) {
  try {
    KROZUBCheckinSession session(ticket, actionURL, connection1, source, monitor, handler);
    return session.Run(receipt);
  } catch (const std::bad_alloc&) {
    RecordQuietly(connection1, "check-in ran out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    RecordQuietly(connection1, "check-in failed unexpectedly");
    return E_FAIL;
  }
}
