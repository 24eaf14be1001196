// KROZUBTicketIssuer: makes the tickets that let a client work on a store
// (KROZUBStoreAccess::ticket), without the caller ever holding the store's secret.
//
// The side that issues holds the secrets and the store checks every ticket against its
// own: for stores served in this process the in-process issuer signs with the store's
// secret (KROZUBStoreSecrets) as the store itself would; a store server will issue its
// own. KROZUBTicketIssuers gives the issuer of an action URL.
//
// Failures: every method returns an HRESULT and, on failure, records for the calling
// thread a text naming the store and the reason (KROThreadError; never a secret or a
// ticket). Thread-safety: an issuer may be used from several threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"
#include "KROZUBOperation.h"

// The store a ticket is for, as the store catalog knows it; a plain value.
struct KROZUBTicketStore {
  KROUnicodeString name;
  KROUnicodeString actionUrl;
  // One of the catalog's two embedded local stores, whose secret is made on first use;
  // any other store's secret must be configured.
  bool embedded = false;
};

class KROZUBCLIENT_EXPORT KROZUBTicketIssuer {
 public:
  virtual ~KROZUBTicketIssuer() = default;

  // The ticket (printable ASCII, a bearer credential: never log it) that allows operation
  // on exactly names at store, until expiresAt (seconds since the epoch; expired from
  // that second on). ticket is replaced on success and untouched on failure.
  // E_INVALIDARG for a store name that is not one (KROZUBStoreSecrets::IsValidStoreName)
  // or an action URL this issuer does not serve; E_FAIL when the store has no secret,
  // its key cannot be read or made, or the ticket cannot be made; E_OUTOFMEMORY.
  virtual HRESULT Issue(const KROZUBTicketStore& store, KROZUBOperation operation,
                        const std::vector<KROUnicodeString>& names, std::int64_t expiresAt,
                        KROUnicodeString& ticket) = 0;

  // Whether tickets of store can be issued, asked when the catalog is loaded so that a
  // store that could never be used fails there, with its reason, rather than at each
  // request. S_OK for an embedded store (its secret is made at the first Issue) and for
  // a store that has a secret; E_FAIL for one without, with a reason that says where a
  // secret is looked for, worded to follow the mention of the store's catalog entry
  // (e.g. `expected a "secret" there or the environment variable ...`); E_INVALIDARG and
  // E_OUTOFMEMORY as for Issue. Makes nothing.
  virtual HRESULT CheckIssuable(const KROZUBTicketStore& store) = 0;
};
