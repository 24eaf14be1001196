/*
 * Holds one name, ticket and action URL together with two separate URL arrays, all set at
 * construction and handed out together by one getter.
 */
#include "KROPLMxVVSURLsPerStoreItem.h"

// Takes its arguments by value and moves them into the members, so a caller that passes
// temporaries or moved objects need not keep its own.
KROPLMxVVSURLsPerStoreItem::KROPLMxVVSURLsPerStoreItem(KROUnicodeString name,
                                                       KROUnicodeString ticket,
                                                       KROUnicodeString actionUrl,
                                                       KROOmxArray<KROVVSUrl> urlsA,
                                                       KROOmxArray<KROVVSUrl> urlsB)
    : _name(std::move(name)),
      _ticket(std::move(ticket)),
      _actionUrl(std::move(actionUrl)),
      _urlsA(std::move(urlsA)),
      _urlsB(std::move(urlsB)) {}

// Assigns over whatever the five arguments held; being const, it leaves the members in place for
// further calls.
void KROPLMxVVSURLsPerStoreItem::getValues(KROUnicodeString& name, KROUnicodeString& ticket,
                                           KROUnicodeString& actionUrl,
                                           KROOmxArray<KROVVSUrl>& urlsA,
                                           KROOmxArray<KROVVSUrl>& urlsB) const {
  name = _name;
  ticket = _ticket;
  actionUrl = _actionUrl;
  urlsA = _urlsA;
  urlsB = _urlsB;
}
