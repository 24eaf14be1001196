// KROPLMxTicketServices: groups a request's URLs by store and issues each store a ticket.
#pragma once

#include "KROOmxArray.h"
#include "KROOmxList.h"
#include "KROPLMxVVSURLsPerStoreItem.h"
#include "KROTypes.h"
#include "KROVVSUrl.h"

class KROPLMxTicketServices {
 public:
  // For check-in: appends one item per store holding some of the URLs, in the order of
  // each store's first URL in the request; the ticket authorises the check-in of the
  // marshalled names of exactly those URLs and expires after the ticket lifetime
  // (setting "TicketLifetimeSeconds" of "Stores", default 3600). S_OK; E_FAIL (items
  // unchanged) when the catalog is invalid, a URL has no store or a secret is missing.
  static HRESULT GetVVSURLsPerStore(const KROOmxArray<KROVVSUrl>& urls,
                                    KROOmxList<KROPLMxVVSURLsPerStoreItem>& items);
};
