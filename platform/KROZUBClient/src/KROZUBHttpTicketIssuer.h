// KROZUBHttpTicketIssuer: asks a store server for the tickets of its stores (POST
// A/tickets with this host's credential, KROZUBHttpOptions), so that no store secret is
// ever held on this host. The server caps the expiry at its own ticket lifetime.
// Stateless (the settings are read at each call); thread-safe.
#pragma once

#include <memory>

#include "KROZUBTicketIssuer.h"

class KROZUBHttpTicketIssuer final : public KROZUBTicketIssuer {
 public:
  // The process's issuer for http and https; never null.
  static std::shared_ptr<KROZUBTicketIssuer> Instance();

  // As KROZUBTicketIssuer; E_INVALIDARG also for an action URL that is not
  // "http(s)://HOST[:PORT]/stores/NAME" of store.name; E_FAIL when no credential is
  // configured or Stores.json is broken; the network codes of KROZUBStoreConnection
  // (KRO_E_ZUB_AUTHENTICATION when the server does not know or has revoked the host).
  HRESULT Issue(const KROZUBTicketStore& store, KROZUBOperation operation,
                const std::vector<KROUnicodeString>& names, std::int64_t expiresAt,
                KROUnicodeString& ticket) override;
  // S_OK when a credential is configured (nothing is sent); E_FAIL with a reason naming
  // where one is looked for otherwise; E_INVALIDARG as for Issue.
  HRESULT CheckIssuable(const KROZUBTicketStore& store) override;
};
