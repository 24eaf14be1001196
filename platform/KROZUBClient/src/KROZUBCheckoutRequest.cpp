/*
 * Settles a checkout in a fixed order: options, connection, plan, then handler. The plan is read
 * over the connection just opened, and the first failure ends the work with its code and a text.
 */
#include "KROZUBCheckoutRequest.h"

#include <cstdio>

#include "KROThreadError.h"
#include "KROZUBCheckoutOptions.h"
#include "KROZUBClient.h"
#include "KROZUBStoreConnections.h"

HRESULT KROZUBCheckoutRequest::Prepare(const KROZUBStoreAccess& access, int handler,
                                       const KROHashDico* options, std::string& error) {
  _checksumControl = KROZUBCheckoutOptions::ChecksumControl(options);
  // After a failure here the plan is never made, and Connection() must not be called, since it
  // dereferences the pointer.
  if (const HRESULT hr = KROZUBStoreConnections::Open(access, _connection); FAILED(hr)) {
    error = KROThreadError::TextFor(hr, "no store is reachable at " + access.actionUrl).str();
    return hr;
  }
  if (const HRESULT hr = _plan.Make(*_connection); FAILED(hr)) {
    error =
        hr == E_OUTOFMEMORY ? "checkout ran out of memory" : "the checkout ticket cannot be read";
    return hr;
  }
  if (handler != KROZUBClient::Plain && handler != KROZUBClient::Compressed) {
    error = "unknown stream handler " + std::to_string(handler);
    return E_INVALIDARG;
  }
  _compressed = handler == KROZUBClient::Compressed;
  return S_OK;
}
