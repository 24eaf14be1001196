// KROZUBClient's checkouts: the boundary of the library, where no exception passes.

#include "KRODurabilityBatch.h"
#include "KROExceptionResult.h"
#include "KROZUBCheckoutMTSession.h"
#include "KROZUBCheckoutSession.h"
#include "KROZUBClient.h"
#include "KROZUBClientErrors.h"

// Wraps one session in a durability batch. The code returned is that of the run if it failed,
// otherwise that of the commit, so success means both went well.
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
    // Created after the batch and so destroyed before it; the batch spans the whole run.
    KROZUBCheckoutSession session(KROZUBStoreAccess{actionURL, ticket, {}}, connection1, sink,
                                  monitor, handler, options);
    const HRESULT hr = session.Run();
    // Commits even after a failed run, because other streams may have been written completely
    // before or after the one that failed.
    const HRESULT synced = durability.Commit();
    if (FAILED(synced)) {
      // Replaces any text the run recorded for this connection on this thread, while the run's own
      // code is kept: a run that ended in E_ACCESSDENIED still returns E_ACCESSDENIED here.
      KROZUBClientErrors::setLastErrorMsgQuietly(
          connection1, "the downloaded streams could not be made durable");
      if (SUCCEEDED(hr)) return synced;
    }
    return hr;
  } catch (...) {
    const HRESULT hr = KROResultFromCaughtException();
    KROZUBClientErrors::setLastErrorMsgQuietly(connection1, hr == E_OUTOFMEMORY
                                                                ? "checkout ran out of memory"
                                                                : "checkout failed unexpectedly");
    return hr;
  }
}

// Hands the whole call to a multi-threaded session, with threadCount passed on as given. The sink
// and monitor are the thread-safe types, and the monitor is a reference, so unlike in Checkout it
// cannot be left out.
HRESULT KROZUBClient::CheckoutMT(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                                 const KROUnicodeString& connection1, KROTSOutputStreamSource& sink,
                                 const KROUnicodeString& /*connection2*/, int handler,
                                 KROIZUBClientMonitorTS& monitor, KROHashDico* options,
                                 int threadCount) {
  try {
    KROZUBCheckoutMTSession session(KROZUBStoreAccess{actionURL, ticket, {}}, connection1, sink,
                                    monitor, handler, options, threadCount);
    return session.Run();
  } catch (...) {
    // This handler covers exceptions that reach the calling thread, including those from the
    // session's constructor.
    const HRESULT hr = KROResultFromCaughtException();
    KROZUBClientErrors::setLastErrorMsgQuietly(connection1, hr == E_OUTOFMEMORY
                                                                ? "checkout ran out of memory"
                                                                : "checkout failed unexpectedly");
    return hr;
  }
}
