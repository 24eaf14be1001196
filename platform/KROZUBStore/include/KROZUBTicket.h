// KROZUBTicket: a signed authorisation of one operation on one store.
//
// A ticket names the store, its action URL, the operation (check-in or checkout), the
// stream names it covers and an expiry time, and carries an HMAC-SHA256 of all that under
// the store's secret (KROZUBStoreSecrets). Its text form is printable ASCII without
// blanks: base64url of the JSON payload, ".", and the MAC in hex. The secret never
// appears in it. Tickets are bearer credentials: they are never logged or traced, and
// no reason text quotes one. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreService.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBTicket {
 public:
  // Issues a ticket valid until expiresAt (seconds since the epoch; expired from that
  // second on). An empty text when none can be made (an empty secret, a value that is not
  // UTF-8, no memory); an empty ticket authorises nothing.
  static KROUnicodeString Issue(const KROUnicodeString& storeName, const std::string& secret,
                                const KROUnicodeString& actionUrl, KROZUBOperation operation,
                                const std::vector<KROUnicodeString>& names, std::int64_t expiresAt);
  // S_OK when the ticket is well formed, signed with the secret of the store served at
  // actionUrl (KROZUBStoreSecrets::ServingStore, its secret through KROZUBStoreSecrets::Get,
  // never generated here), names that store, is for actionUrl and operation, lists name,
  // and is not expired at now (seconds since the epoch);
  // E_ACCESSDENIED otherwise, with the reason in words in reason (no secret, no ticket
  // text). The signature is checked, in constant time, before any claim is believed.
  static HRESULT Verify(const KROUnicodeString& ticket, const KROUnicodeString& actionUrl,
                        KROZUBOperation operation, const KROUnicodeString& name, std::int64_t now,
                        KROUnicodeString& reason);
  // The stream names the ticket lists, in its order and without repeats, read WITHOUT
  // checking the signature, the store, the operation or the expiry: it only tells a
  // client what to ask for; the store still verifies the ticket on every access. names
  // is replaced on success; E_ACCESSDENIED (names untouched) for a text that is not a
  // well-formed ticket, E_OUTOFMEMORY when memory runs out.
  static HRESULT ListedNames(const KROUnicodeString& ticket, std::vector<KROUnicodeString>& names);
};
