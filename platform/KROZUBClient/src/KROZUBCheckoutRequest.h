// KROZUBCheckoutRequest: what every checkout settles before it downloads anything: the
// stream handler, the checksum control (KROZUBCheckoutOptions), the store of the action
// URL and the plan of streams (KROZUBCheckoutPlan). Not thread-safe to prepare; read-only
// afterwards.
#pragma once

#include <memory>
#include <string>

#include "KROHashDico.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBCheckoutPlan.h"
#include "KROZUBStoreService.h"

class KROZUBCheckoutRequest {
 public:
  // S_OK; E_INVALIDARG for a handler other than Plain and Compressed, the store's code
  // when no store serves actionURL, E_ACCESSDENIED for a ticket that cannot be read,
  // with error saying why (never quoting the ticket). After a refused handler the plan's
  // streams are still known, for the monitor's count.
  HRESULT Prepare(const KROUnicodeString& ticket, const KROUnicodeString& actionURL, int handler,
                  const KROHashDico* options, std::string& error);

  bool Compressed() const { return _compressed; }
  bool ChecksumControl() const { return _checksumControl; }
  KROZUBStoreService& Store() const { return *_store; }
  const KROZUBCheckoutPlan& Plan() const { return _plan; }

 private:
  bool _compressed = false;
  bool _checksumControl = true;
  std::unique_ptr<KROZUBStoreService> _store;
  KROZUBCheckoutPlan _plan;
};
