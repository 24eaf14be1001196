/*
 * Chooses how to open a store by the scheme of its action URL. A table guarded by a mutex maps
 * schemes to factories and starts with the built-in HTTP ones; Register adds to it, and Open falls
 * back to the in-process connection for a scheme it does not hold.
 */
#include "KROZUBStoreConnections.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROUrlScheme.h"
#include "KROZUBHttpConnection.h"
#include "KROZUBInProcessConnection.h"

namespace {

struct Registered {
  std::mutex mutex;
  // Store servers are reached the same way from every host: their connection is built in.
  std::map<std::string, KROZUBStoreConnections::Factory> factories{
      {"http", &KROZUBHttpConnection::Open}, {"https", &KROZUBHttpConnection::Open}};
};

Registered& Factories() {
  // Built at the first call, so Register also works from the static initialisers of other sources.
  static Registered registered;
  return registered;
}

}  // namespace

std::string KROZUBStoreConnections::SchemeOf(const KROUnicodeString& url) {
  KROUnicodeString scheme{std::string(KROUrlScheme(url.view()))};
  scheme.ToLower();
  return scheme.str();
}

// The scheme is stored as given, while Open looks it up in lower case, so it must be passed in
// lower case.
HRESULT KROZUBStoreConnections::Register(const std::string& scheme, Factory factory) {
  if (scheme.empty() || !factory) return E_INVALIDARG;
  return KROGuard([&] {
    Registered& registered = Factories();
    std::lock_guard<std::mutex> lock(registered.mutex);
    // emplace keeps an existing entry, so a scheme registered twice, or a built-in one, gives
    // E_INVALIDARG.
    return registered.factories.emplace(scheme, std::move(factory)).second ? S_OK : E_INVALIDARG;
  });
}

HRESULT KROZUBStoreConnections::Open(const KROZUBStoreAccess& access,
                                     std::unique_ptr<KROZUBStoreConnection>& connection) {
  connection.reset();
  try {
    const std::string scheme = SchemeOf(access.actionUrl);
    Factory factory;
    {
      Registered& registered = Factories();
      std::lock_guard<std::mutex> lock(registered.mutex);
      if (const auto found = registered.factories.find(scheme);
          found != registered.factories.end()) {
        // Copied so that the factory runs after the lock is released; a slow open then does not
        // hold up other threads.
        factory = found->second;
      }
    }
    const HRESULT hr =
        factory ? factory(access, connection) : KROZUBInProcessConnection::Open(access, connection);
    // A factory may fail after setting connection; the caller gets either success or a null
    // pointer.
    if (FAILED(hr)) connection.reset();
    return hr;
  } catch (const std::bad_alloc&) {
    connection.reset();
    return E_OUTOFMEMORY;
  }
}
