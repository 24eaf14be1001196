/*
 * Asks a store server for a ticket with one POST, after checks that need no network. Prepare
 * refuses a store whose URL and name disagree, then reads the options afresh and insists on a host
 * credential; both public calls go through it, so CheckIssuable and Issue refuse a store on the
 * same grounds. Exceptions end here as recorded result codes.
 */
#include "KROZUBHttpTicketIssuer.h"

#include <string>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBHttpCaller.h"
#include "KROZUBHttpFailure.h"
#include "KROZUBNetworkStoreUrl.h"

namespace {

// The options to issue with for store, or the failure, recorded.
HRESULT Prepare(const KROZUBTicketStore& store, KROZUBHttpOptions& options) {
  const std::string url = store.actionUrl.str();
  // The name in the URL must be the store's own, and this is tested before the options are read.
  // An empty name is refused even if StoreName gives an empty string too. The message quotes at
  // most 80 bytes of the name.
  if (KROZUBNetworkStoreUrl::StoreName(url) != store.name.str() || store.name.IsEmpty()) {
    return KROThreadError::Set(
        E_INVALIDARG,
        KROUnicodeString("no store server serves store \"" + store.name.str().substr(0, 80) +
                         "\" at " + url + "; expected http(s)://HOST[:PORT]/stores/<its name>"));
  }
  if (const HRESULT hr = KROZUBHttpOptions::Read(options); FAILED(hr)) return hr;
  if (options.credential.empty()) {
    return KROThreadError::Set(E_FAIL, KROUnicodeString(std::string("expected a host credential "
                                                                    "(HOST:TOKEN) in ") +
                                                        KROZUBHttpOptions::CredentialPlaces()));
  }
  return S_OK;
}

}  // namespace

std::shared_ptr<KROZUBTicketIssuer> KROZUBHttpTicketIssuer::Instance() {
  static const std::shared_ptr<KROZUBTicketIssuer> issuer =
      std::make_shared<KROZUBHttpTicketIssuer>();
  return issuer;
}

HRESULT KROZUBHttpTicketIssuer::Issue(const KROZUBTicketStore& store, KROZUBOperation operation,
                                      const std::vector<KROUnicodeString>& names,
                                      std::int64_t expiresAt, KROUnicodeString& ticket) {
  try {
    KROZUBHttpOptions options;
    if (const HRESULT hr = Prepare(store, options); FAILED(hr)) {
      // Prepare's E_FAIL text for a missing credential names no store, so it is wrapped here;
      // Text() is read before Set replaces it. Other codes keep their text.
      if (hr == E_FAIL) {
        return KROThreadError::Set(
            hr, KROUnicodeString("store " + store.name.str() +
                                 " cannot issue tickets: " + KROThreadError::Text().str()));
      }
      return hr;
    }
    const KROZUBHttpCaller caller(store.actionUrl.str(), options);
    KROZUBHttpCaller::Call call;
    call.path = "/tickets";
    call.credential = "Bearer " + options.credential;
    call.idempotent = true;  // a ticket issued twice is one more that nobody shows
    nlohmann::json list = nlohmann::json::array();
    for (const KROUnicodeString& name : names) list.push_back(name.str());
    call.body = nlohmann::json{
        {"operation", KROZUBOperationName(operation)},
        {"names", std::move(list)},
        {"expires",
         expiresAt}}.dump();
    long status = 0;
    nlohmann::json answer;
    if (const HRESULT hr = caller.Send(call, status, answer); FAILED(hr)) return hr;
    // An answer that is no object gives end(). The tests below run left to right, so made is
    // dereferenced only when it points at a member.
    const auto made = answer.is_object() ? answer.find("ticket") : answer.end();
    if (!answer.is_object() || made == answer.end() || !made->is_string() ||
        made->get_ref<const std::string&>().empty()) {
      return KROZUBHttpFailure::Record(E_FAIL, caller.ActionUrl(),
                                       "POST " + caller.Url("/tickets") + " answered no ticket");
    }
    ticket = KROUnicodeString(made->get<std::string>());
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpTicketIssuer::CheckIssuable(const KROZUBTicketStore& store) {
  try {
    KROZUBHttpOptions options;
    return Prepare(store, options);
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}
