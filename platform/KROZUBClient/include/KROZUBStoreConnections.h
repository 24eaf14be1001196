// KROZUBStoreConnections: opens the connection to a store for an action URL, by the URL's
// scheme.
//
// A scheme registered here is served by its factory; "http" and "https" are registered
// from the start, by the library's own network connection. Any other scheme is served in this
// process by KROZUBInProcessConnection when a store backend is registered for it
// (KROZUBStoreBackendRegistry: "file" is the embedded default, tests register their own), so a
// test's backend is reached the way a real store is. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KROTypes.h"
#include "KROZUBClient_export.h"
#include "KROZUBStoreConnection.h"

class KROZUBCLIENT_EXPORT KROZUBStoreConnections {
 public:
  // Makes a connection for access (connection null on failure). It may fail with the
  // codes of KROZUBStoreConnection and must record its reason (KROThreadError).
  using Factory = std::function<HRESULT(const KROZUBStoreAccess& access,
                                        std::unique_ptr<KROZUBStoreConnection>& connection)>;

  // Serves scheme (lower-case, as in "https") by factory from now on. E_INVALIDARG for an
  // empty scheme, an empty factory or a scheme that already has one (a scheme's meaning
  // never changes while connections may be open); E_OUTOFMEMORY.
  static HRESULT Register(const std::string& scheme, Factory factory);

  // The connection for access.actionUrl (null on failure). E_INVALIDARG, with the reason
  // recorded, when no connection or store backend serves the URL (no scheme, an unknown
  // one, or a URL its backend refuses, such as a relative "file:" path); E_OUTOFMEMORY.
  // Opening touches nothing in the store.
  static HRESULT Open(const KROZUBStoreAccess& access,
                      std::unique_ptr<KROZUBStoreConnection>& connection);

  // The scheme of url: the letters before its first ":" in lower case, empty when it has
  // none (read by KROUrlScheme).
  static std::string SchemeOf(const KROUnicodeString& url);
};
