/*
 * Issues and verifies tickets by way of KROZUBTicketGrant, which holds the format and the rules.
 * Verify first reads the ticket into a grant, then asks whether that grant allows the operation on
 * this name at this time.
 */
#include "KROZUBTicket.h"

#include "KROZUBTicketGrant.h"

KROUnicodeString KROZUBTicket::Issue(const KROUnicodeString& storeName, const std::string& secret,
                                     const KROUnicodeString& actionUrl, KROZUBOperation operation,
                                     const std::vector<KROUnicodeString>& names,
                                     std::int64_t expiresAt) {
  try {
    return KROUnicodeString(KROZUBTicketGrant::Encode(storeName.str(), secret, actionUrl.str(),
                                                      operation, names, expiresAt));
  } catch (...) {
    // Any exception becomes an empty ticket, so the caller has to test for one.
    return {};
  }
}

HRESULT KROZUBTicket::Verify(const KROUnicodeString& ticket, const KROUnicodeString& actionUrl,
                             KROZUBOperation operation, const KROUnicodeString& name,
                             std::int64_t now, KROUnicodeString& reason) {
  KROZUBTicketGrant grant;
  const HRESULT hr = KROZUBTicketGrant::Read(ticket, grant, reason);
  // A ticket that cannot be read ends here with the reason set by Read; the grant is not
  // consulted.
  if (FAILED(hr)) return hr;
  return grant.Allows(actionUrl, operation, name, now, reason);
}
