/*
 * Keeps a copy of the credential last handed out; a 401 passes that copy to the connection's
 * Forget, and only the first one lets the caller repeat.
 */
#include "KROZUBHttpSessionUse.h"

#include "KROTrace.h"
#include "KROZUBHttpConnection.h"

namespace {
const KROTrace kTrace("ZUBHttp");
constexpr long kUnauthorised = 401;
}  // namespace

KROZUBHttpSessionUse::~KROZUBHttpSessionUse() { _shown.assign(_shown.size(), '\0'); }

HRESULT KROZUBHttpSessionUse::Credential(std::string& credential) {
  const HRESULT hr = _connection.Session(credential);
  if (SUCCEEDED(hr)) {
    _shown.assign(_shown.size(), '\0');
    _shown = credential;
  }
  return hr;
}

bool KROZUBHttpSessionUse::Renew(long status, const std::string& what) {
  if (status != kUnauthorised || _shown.empty()) return false;
  // Set on a second 401 too, where the session is forgotten but the repeat is refused.
  _forgotten = true;
  _connection.Forget(_shown);
  if (_renewed) return false;
  _renewed = true;
  kTrace.TraPrint(
      "store %s: %s: the server no longer knows the session; the ticket is shown "
      "again\n",
      _connection.ActionUrl().str().c_str(), what.c_str());
  return true;
}
