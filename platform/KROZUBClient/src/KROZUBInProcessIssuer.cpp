/*
 * Signs store tickets in this process with the secret looked up for each store, and tells
 * beforehand whether signing could work. Issue and CheckIssuable both test the store name before
 * they look up a secret, and both hold the secret in a local wrapper that lives no longer than the
 * call. No state is kept between calls, so they can come in any order.
 */
#include "KROZUBInProcessIssuer.h"

#include <string>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBTicket.h"

namespace {

// Quotes at most 80 bytes of the refused name, so that an overlong one cannot flood the message.
HRESULT NotAStoreName(const KROZUBTicketStore& store) {
  return KROThreadError::Set(E_INVALIDARG, KROUnicodeString("\"" + store.name.str().substr(0, 80) +
                                                            "\" is not a store name"));
}

// The secret is wiped before its memory is given back.
struct Secret {
  std::string text;
  ~Secret() { text.assign(text.size(), '\0'); }
};

}  // namespace

std::shared_ptr<KROZUBTicketIssuer> KROZUBInProcessIssuer::Instance() {
  // The first caller constructs the object, thread-safely by the rules for local statics; later
  // callers share it.
  static const std::shared_ptr<KROZUBTicketIssuer> issuer =
      std::make_shared<KROZUBInProcessIssuer>();
  return issuer;
}

bool KROZUBInProcessIssuer::Serves(const KROUnicodeString& actionUrl) {
  std::unique_ptr<KROZUBStoreBackend> backend;
  // Opening a backend and dropping it at once is the whole test, so a failure of any kind counts
  // as not served.
  return SUCCEEDED(KROZUBStoreBackendRegistry::Open(actionUrl, backend));
}

HRESULT KROZUBInProcessIssuer::Issue(const KROZUBTicketStore& store, KROZUBOperation operation,
                                     const std::vector<KROUnicodeString>& names,
                                     std::int64_t expiresAt, KROUnicodeString& ticket) {
  if (!KROZUBStoreSecrets::IsValidStoreName(store.name)) return NotAStoreName(store);
  try {
    Secret secret;
    if (const HRESULT hr = KROZUBStoreSecrets::Get(store.name, store.embedded, secret.text);
        FAILED(hr)) {
      // Running out of memory keeps its own code; other lookup failures become E_FAIL.
      return KROThreadError::Set(
          hr == E_OUTOFMEMORY ? hr : E_FAIL,
          KROUnicodeString("store " + store.name.str() + " has no secret to sign tickets with"));
    }
    KROUnicodeString made =
        KROZUBTicket::Issue(store.name, secret.text, store.actionUrl, operation, names, expiresAt);
    if (made.IsEmpty()) {
      return KROThreadError::Set(
          E_FAIL, KROUnicodeString("a ticket for store " + store.name.str() + " cannot be made"));
    }
    // The caller's ticket is assigned only here, so a failure leaves it as it was.
    ticket = std::move(made);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBInProcessIssuer::CheckIssuable(const KROZUBTicketStore& store) {
  if (!KROZUBStoreSecrets::IsValidStoreName(store.name)) return NotAStoreName(store);
  if (store.embedded) return S_OK;
  try {
    Secret secret;
    const HRESULT hr = KROZUBStoreSecrets::Get(store.name, false, secret.text);
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) {
      // The word "there" points to a place this text does not name, so the message makes sense
      // only after words that do.
      return KROThreadError::Set(
          E_FAIL, KROUnicodeString("expected a \"secret\" there or the environment variable " +
                                   KROZUBStoreSecrets::EnvironmentName(store.name)));
    }
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
