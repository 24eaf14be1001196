/*
 * Finds the ticket issuer for a store by the scheme of its action URL. Registered issuers, among
 * them the built-in HTTP one, come first; a URL with another scheme goes to the in-process issuer
 * if that serves it, and is refused otherwise. A mutex guards the table, and callers share
 * ownership of the issuer they get.
 */
#include "KROZUBTicketIssuers.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBHttpTicketIssuer.h"
#include "KROZUBInProcessIssuer.h"
#include "KROZUBStoreConnections.h"

namespace {

struct Registered {
  std::mutex mutex;
  // Store servers are reached the same way from every host: their issuer is built in.
  std::map<std::string, std::shared_ptr<KROZUBTicketIssuer>> issuers{
      {"http", KROZUBHttpTicketIssuer::Instance()}, {"https", KROZUBHttpTicketIssuer::Instance()}};
};

Registered& Issuers() {
  // Built at the first call, which C++ makes safe when several threads come at once.
  static Registered registered;
  return registered;
}

}  // namespace

HRESULT KROZUBTicketIssuers::Register(const std::string& scheme,
                                      std::shared_ptr<KROZUBTicketIssuer> issuer) {
  if (scheme.empty() || !issuer) return E_INVALIDARG;
  return KROGuard([&] {
    Registered& registered = Issuers();
    std::lock_guard<std::mutex> lock(registered.mutex);
    // The first issuer of a scheme stays: a second one is refused with E_INVALIDARG, not swapped
    // in.
    return registered.issuers.emplace(scheme, std::move(issuer)).second ? S_OK : E_INVALIDARG;
  });
}

HRESULT KROZUBTicketIssuers::For(const KROUnicodeString& actionUrl,
                                 std::shared_ptr<KROZUBTicketIssuer>& issuer) {
  issuer.reset();
  try {
    // The same lower-case scheme that opens connections, so Register needs lower case here too.
    const std::string scheme = KROZUBStoreConnections::SchemeOf(actionUrl);
    {
      Registered& registered = Issuers();
      std::lock_guard<std::mutex> lock(registered.mutex);
      if (const auto found = registered.issuers.find(scheme); found != registered.issuers.end()) {
        // The shared pointer is copied under the lock, so the caller can use the issuer after the
        // lock is gone.
        issuer = found->second;
        return S_OK;
      }
    }
    if (!KROZUBInProcessIssuer::Serves(actionUrl)) {
      // The code alone would not name the URL, so the text is left as the thread's error.
      return KROThreadError::Set(E_INVALIDARG,
                                 KROUnicodeString("no ticket issuer serves " + actionUrl.str()));
    }
    issuer = KROZUBInProcessIssuer::Instance();
    return S_OK;
  } catch (const std::bad_alloc&) {
    issuer.reset();
    return E_OUTOFMEMORY;
  }
}
