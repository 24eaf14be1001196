#include "KROZUBCheckoutRequest.h"

#include <cstdio>

#include "KROResultText.h"
#include "KROZUBCheckoutOptions.h"
#include "KROZUBClient.h"

HRESULT KROZUBCheckoutRequest::Prepare(const KROUnicodeString& ticket,
                                       const KROUnicodeString& actionURL, int handler,
                                       const KROHashDico* options, std::string& error) {
  _checksumControl = KROZUBCheckoutOptions::ChecksumControl(options);
  if (const HRESULT hr = KROZUBStoreService::Open(actionURL, _store); FAILED(hr)) {
    error = KRODescribeFailure("no store is reachable at " + actionURL.str(), hr);
    return hr;
  }
  if (const HRESULT hr = _plan.Make(ticket, *_store); FAILED(hr)) {
    error = hr == E_OUTOFMEMORY ? "checkout ran out of memory" : "the checkout ticket cannot be read";
    return hr;
  }
  if (handler != KROZUBClient::Plain && handler != KROZUBClient::Compressed) {
    error = "unknown stream handler " + std::to_string(handler);
    return E_INVALIDARG;
  }
  _compressed = handler == KROZUBClient::Compressed;
  return S_OK;
}
