// KROZUBTicket: a signed authorisation of one operation on one store.
//
// A ticket names the store, its action URL, the operation (check-in or checkout), the
// stream names it covers and an expiry time, and carries an HMAC-SHA256 of all that under
// the store's secret (KROZUBStoreSecrets). Its text form is printable ASCII without
// blanks. The secret never appears in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreService.h"

class KROZUBTicket {
 public:
  // Issues a ticket valid until expiresAt (seconds since the epoch).
  static KROUnicodeString Issue(const KROUnicodeString& storeName, const std::string& secret,
                                const KROUnicodeString& actionUrl, KROZUBOperation operation,
                                const std::vector<KROUnicodeString>& names,
                                std::int64_t expiresAt);
  // S_OK when the ticket is well formed, signed with the secret of the store it names,
  // for actionUrl and operation, lists name, and is not expired at now (seconds since the
  // epoch); E_ACCESSDENIED otherwise, with the reason in words in reason (no secret, no
  // ticket text).
  static HRESULT Verify(const KROUnicodeString& ticket, const KROUnicodeString& actionUrl,
                        KROZUBOperation operation, const KROUnicodeString& name,
                        std::int64_t now, KROUnicodeString& reason);
};
