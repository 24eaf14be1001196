/*
 * Groups the URLs to download by store and runs one multi-threaded checkout for each store in
 * turn. Every store gets its own ticket, sink and monitor, while the connection strings and the
 * options are shared by all of them. A store that fails does not stop the loop; its result is
 * remembered and returned at the end.
 */
#include "VvsThreadedCheckout.h"

#include "KROHashDico.h"
#include "KROPLMxProviderConnection.h"
#include "KROPLMxTicketServices.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROZUBAsyncMTMonitorTS.h"
#include "KROZUBClient.h"

HRESULT VvsThreadedCheckout::Run(const KROOmxArray<KROVVSUrl>& sources,
                                 const KROOmxArray<KROVVSUrl>& targets,
                                 const KROUnicodeString& temporary, bool compress, bool checksum,
                                 int threads, KROVVSObserver& observer) {
  KROUnicodeString connection1, connection2;
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connection1);
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString2(connection2);
  // Without the first connection string nothing is asked of the ticket service.
  if (connection1.IsEmpty()) return E_FAIL;

  KROOmxList<KROPLMxVVSURLsPerStoreItem> stores;
  HRESULT result =
      KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, stores, true);
  if (FAILED(result)) return result;
  KROUnicodeString checksumControl(checksum ? "true" : "false");
  KROHashDico options;
  // The table is given a pointer, so checksumControl is declared outside the loop and outlives
  // every checkout that uses the options.
  options.Insert("NETWORK_CHECKOUT_CHECKSUM_CONTROL", &checksumControl);
  // These lists count from 1.
  for (int s = 1; s <= stores.Size(); ++s) {
    KROUnicodeString store, ticket, actionUrl;
    KROOmxArray<KROVVSUrl> storeSources, storeTargets;
    stores[s].getValues(store, ticket, actionUrl, storeSources, storeTargets);
    KROUnicodeString folder = temporary;
    auto* sink =
        new KROTSVVSURLOutputStreamSource(storeTargets, storeSources, folder, false, false);
    HRESULT hr = sink->InitResult();
    // No monitor exists yet to own the sink, so it is deleted by hand here.
    if (FAILED(hr)) {
      delete sink;
    } else {
      // The monitor owns the sink from here on.
      auto* monitor =
          new KROZUBAsyncMTMonitorTS(&observer, sink, static_cast<std::uint32_t>(threads));
      hr = KROZUBClient::CheckoutMT(ticket, actionUrl, connection1, *sink, connection2,
                                    compress ? KROZUBClient::Compressed : KROZUBClient::Plain,
                                    *monitor, &options, threads);
      // Drops this function's reference; the sink belongs to the monitor and must not be used
      // after this.
      monitor->Release();
    }
    // The first failure wins: with results S_OK, E_FAIL, E_OUTOFMEMORY for three stores, E_FAIL is
    // returned.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}
