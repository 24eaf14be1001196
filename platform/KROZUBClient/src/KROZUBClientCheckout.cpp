// KROZUBClient's checkouts: the boundary of the library, where no exception passes.
#include <new>

#include "KRODurabilityBatch.h"
#include "KROZUBCheckoutMTSession.h"
#include "KROZUBCheckoutSession.h"
#include "KROZUBClient.h"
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

HRESULT KROZUBClient::Checkout(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                               const KROUnicodeString& connection1,
                               const KROListValKROUnicodeString& /*list1*/,
                               const KROListValKROUnicodeString& /*list2*/,
                               KROOutputStreamSource& sink, const KROUnicodeString& /*connection2*/,
                               KROUnicodeString& /*output*/, int handler,
                               KROIZUBClientMonitor* monitor, KROHashDico* options) {
  try {
    // Every stream written is made durable at the end, with one sync per file system.
    KRODurabilityBatch durability;
    KROZUBCheckoutSession session(ticket, actionURL, connection1, sink, monitor, handler, options);
    const HRESULT hr = session.Run();
    const HRESULT synced = durability.Commit();
    if (FAILED(synced)) {
      RecordQuietly(connection1, "the downloaded streams could not be made durable");
      if (SUCCEEDED(hr)) return synced;
    }
    return hr;
  } catch (const std::bad_alloc&) {
    RecordQuietly(connection1, "checkout ran out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    RecordQuietly(connection1, "checkout failed unexpectedly");
    return E_FAIL;
  }
}

HRESULT KROZUBClient::CheckoutMT(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                                 const KROUnicodeString& connection1, KROTSOutputStreamSource& sink,
                                 const KROUnicodeString& /*connection2*/, int handler,
                                 KROIZUBClientMonitorTS& monitor, KROHashDico* options,
                                 int threadCount) {
  try {
    KROZUBCheckoutMTSession session(ticket, actionURL, connection1, sink, monitor, handler, options,
                                    threadCount);
    return session.Run();
  } catch (const std::bad_alloc&) {
    RecordQuietly(connection1, "checkout ran out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    RecordQuietly(connection1, "checkout failed unexpectedly");
    return E_FAIL;
  }
}
