// KROZUBTicketIssuers: the ticket issuer of a store's action URL, by the URL's scheme,
// the way KROZUBStoreConnections chooses a connection.
//
// A scheme registered here is served by its issuer; "http" and "https" are registered
// from the start, by the library's own network issuer (the store server issues). Any other scheme
// that a store backend serves in this process (KROZUBStoreBackendRegistry: "file", and the schemes
// tests register) is served by the in-process issuer, which signs with the stores' secrets itself.
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"
#include "KROZUBTicketIssuer.h"

class KROZUBCLIENT_EXPORT KROZUBTicketIssuers {
 public:
  // Serves scheme (lower-case, as in "https") by issuer from now on.
  // E_INVALIDARG for an empty scheme, a null issuer or a scheme that already has one (a scheme's
  // issuer never changes while requests may be under way); E_OUTOFMEMORY.
  static HRESULT Register(const std::string& scheme, std::shared_ptr<KROZUBTicketIssuer> issuer);

  // The issuer of actionUrl (null on failure), shared: it lives as long as anyone holds
  // it. E_INVALIDARG, with the reason recorded (KROThreadError), when no issuer serves the
  // URL (no scheme, or one nobody registered and no store backend serves); E_OUTOFMEMORY.
  static HRESULT For(const KROUnicodeString& actionUrl,
                     std::shared_ptr<KROZUBTicketIssuer>& issuer);
};
