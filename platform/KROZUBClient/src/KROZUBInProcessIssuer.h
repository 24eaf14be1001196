// KROZUBInProcessIssuer: issues the tickets of the stores served in this process,
// signed with each store's own secret (KROZUBStoreSecrets), so that the provider asks
// for tickets without ever holding a secret. The only client-side reader of secrets.
// Stateless; thread-safe.
#pragma once

#include <memory>

#include "KROZUBTicketIssuer.h"

class KROZUBInProcessIssuer final : public KROZUBTicketIssuer {
 public:
  // The process's in-process issuer; never null.
  static std::shared_ptr<KROZUBTicketIssuer> Instance();
  // Whether a store backend serves actionUrl in this process (KROZUBStoreBackendRegistry);
  // touches nothing.
  static bool Serves(const KROUnicodeString& actionUrl);

  HRESULT Issue(const KROZUBTicketStore& store, KROZUBOperation operation,
                const std::vector<KROUnicodeString>& names, std::int64_t expiresAt,
                KROUnicodeString& ticket) override;
  HRESULT CheckIssuable(const KROZUBTicketStore& store) override;
};
