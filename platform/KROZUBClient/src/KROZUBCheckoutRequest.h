// KROZUBCheckoutRequest: what every checkout settles before it downloads anything: the
// stream handler, the checksum control (KROZUBCheckoutOptions), the connection to the
// store of the action URL (KROZUBStoreConnections, holding the access) and the plan of
// streams (KROZUBCheckoutPlan). Not thread-safe to prepare; afterwards the connection is
// shared by every download thread (it is thread-safe) and the rest is read-only.
#pragma once

#include <memory>
#include <string>

#include "KROHashDico.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBCheckoutPlan.h"
#include "KROZUBStoreConnection.h"

class KROZUBCheckoutRequest {
 public:
  // S_OK; E_INVALIDARG for a handler other than Plain and Compressed, the connection's
  // code when no store serves access.actionUrl, E_ACCESSDENIED for a ticket that cannot
  // be read, with error saying why (never quoting the ticket). After a refused handler
  // the plan's streams are still known, for the monitor's count.
  HRESULT Prepare(const KROZUBStoreAccess& access, int handler, const KROHashDico* options,
                  std::string& error);

  bool Compressed() const { return _compressed; }
  bool ChecksumControl() const { return _checksumControl; }
  KROZUBStoreConnection& Connection() const { return *_connection; }
  const KROZUBCheckoutPlan& Plan() const { return _plan; }

 private:
  bool _compressed = false;
  bool _checksumControl = true;
  std::unique_ptr<KROZUBStoreConnection> _connection;
  KROZUBCheckoutPlan _plan;
};
