// KROPLMxTicketServices: groups a request's URLs by store and issues each store a ticket.
#pragma once

#include "KROOmxArray.h"
#include "KROOmxList.h"
#include "KROPLMxVVSURLsPerStoreItem.h"
#include "KROProvider_export.h"
#include "KROTypes.h"
#include "KROVVSUrl.h"

class KROPROVIDER_EXPORT KROPLMxTicketServices {
 public:
  // For check-in: appends one item per store holding some of the URLs (the catalog's
  // choice, KROPLMxStoreCatalog), in the order of each store's first URL in the request;
  // the ticket (made by the store's issuer, KROZUBTicketIssuers) authorises the check-in,
  // at the store's action URL, of the marshalled names
  // (KROPLMQLMarshallingFactory::MarshallZUBUrl of each URL's body) of exactly those
  // URLs, and expires after the ticket lifetime (setting "TicketLifetimeSeconds" of
  // "Stores", a whole number above 0, default 3600). The catalog is read once per call.
  // Both URL arrays of an item hold the store's URLs in request order. An empty request
  // appends nothing. S_OK; E_FAIL (items unchanged) when the catalog is invalid, a URL
  // has no store or no name (an empty body), or a ticket cannot be issued (a missing
  // secret; the embedded stores' secrets are generated on first use). Never traces a
  // ticket or a secret.
  // A URL is placed among the stores of its own kind (KROPLMxStoreCatalog::IsLargeFileUrl):
  // a large file stored under an ordinary vault URL is asked for by the "largefile" URL
  // of the same body, which names the same stream.
  static HRESULT GetVVSURLsPerStore(const KROOmxArray<KROVVSUrl>& urls,
                                    KROOmxList<KROPLMxVVSURLsPerStoreItem>& items);
  // For checkout: appends one item per store holding some of the sources (the vault
  // URLs to download): a source whose target is a large-file URL (its body holds
  // "LFInfo(") is looked up among the large-file stores, any other among the ordinary
  // stores; within the kind, the store that holds the stream is taken, else the
  // placement rule's store (each store is asked once per call, one
  // KROZUBStoreConnection::Stat of the names it may hold; none is asked when no source
  // has another store of its kind, since its own store is then the answer). The item's urlsA are
  // the store's sources, urlsB the matching targets, in request order; the ticket authorises the
  // checkout of exactly those sources' names. forVault is true for requests of the vault framework,
  // false for single-stream reads (both are served alike). S_OK; E_FAIL (items unchanged) as for
  // GetVVSURLsPerStore, or when the arrays differ in size.
  static HRESULT GetVVSURLsForCheckoutPerStore(const KROOmxArray<KROVVSUrl>& sources,
                                               const KROOmxArray<KROVVSUrl>& targets,
                                               KROOmxList<KROPLMxVVSURLsPerStoreItem>& items,
                                               bool forVault);
  // For removal: one item per store holding some of the URLs, each URL looked up among
  // all stores (a large file keeps an ordinary vault URL; a largefile: URL only among the
  // large-file stores): the store that holds its stream, else the placement rule's; both
  // arrays of an item hold its URLs in request order, and its
  // ticket allows the removal of exactly their names. S_OK; E_FAIL (items unchanged) as
  // for GetVVSURLsPerStore.
  static HRESULT GetVVSURLsForRemovePerStore(const KROOmxArray<KROVVSUrl>& urls,
                                             KROOmxList<KROPLMxVVSURLsPerStoreItem>& items);
};
