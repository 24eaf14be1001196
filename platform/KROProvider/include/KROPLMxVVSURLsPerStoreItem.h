// KROPLMxVVSURLsPerStoreItem: one store's share of a request: its name, a ticket for the
// operation, its action URL, and the request's URLs that the store holds. A plain value;
// the ticket is a credential, so whoever holds an item keeps it out of logs and traces.
#pragma once

#include "KROOmxArray.h"
#include "KROProvider_export.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

class KROPROVIDER_EXPORT KROPLMxVVSURLsPerStoreItem {
 public:
  KROPLMxVVSURLsPerStoreItem() = default;
  KROPLMxVVSURLsPerStoreItem(KROUnicodeString name, KROUnicodeString ticket,
                             KROUnicodeString actionUrl, KROOmxArray<KROVVSUrl> urlsA,
                             KROOmxArray<KROVVSUrl> urlsB);

  // Assigns the five values (replacing what the arguments held). urlsB holds the
  // request's URLs of this store, in request order, as equal KROVVSUrl values; urlsA
  // holds the same URLs as the store knows them — the store keeps a URL under the
  // marshalled name of its body, so here the two arrays are equal.
  void getValues(KROUnicodeString& name, KROUnicodeString& ticket, KROUnicodeString& actionUrl,
                 KROOmxArray<KROVVSUrl>& urlsA, KROOmxArray<KROVVSUrl>& urlsB) const;

 private:
  KROUnicodeString _name;
  KROUnicodeString _ticket;
  KROUnicodeString _actionUrl;
  KROOmxArray<KROVVSUrl> _urlsA;
  KROOmxArray<KROVVSUrl> _urlsB;
};
