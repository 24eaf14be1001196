// KROStoredStore: one store the server serves: its service (which checks every ticket
// with the store's own secret) and the issuing of its tickets.
//
// The secret is held here and in the service only, wiped when they go, and never
// written anywhere. Thread-safe: the service is, and the rest is immutable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KROStoredSettings.h"
#include "KROTypes.h"
#include "KROZUBStoreService.h"

class KROStoredStore {
 public:
  // The store of settings, reached by clients at actionUrl. E_INVALIDARG when its
  // backend cannot be opened; E_OUTOFMEMORY.
  static HRESULT Open(const KROStoredStoreSettings& settings, const std::string& actionUrl,
                      std::unique_ptr<KROStoredStore>& out);

  const std::string& Name() const { return _name; }
  const std::string& ActionUrl() const { return _actionUrl; }
  std::uint64_t MaxStreamBytes() const { return _maxStreamBytes; }
  KROZUBStoreService& Service() const { return *_service; }
  // Whether a GET reads this store on the workers: every backend but the local folder
  // store ("file:"), whose reads come from the page cache or a local disk and cost less
  // than a trip to a worker; other backends (S3) wait on a network.
  bool ReadsOnWorkers() const { return _readsOnWorkers; }

  // A ticket of this store for operation on names until expiresAt (seconds since the
  // epoch); empty when none can be made (KROZUBTicket::Issue).
  std::string Issue(KROZUBOperation operation, const std::vector<KROUnicodeString>& names,
                    std::int64_t expiresAt) const;

  KROStoredStore(const KROStoredStoreSettings& settings, std::string actionUrl,
                 std::unique_ptr<KROZUBStoreService> service);
  ~KROStoredStore();
  KROStoredStore(const KROStoredStore&) = delete;
  KROStoredStore& operator=(const KROStoredStore&) = delete;

 private:
  const std::string _name;
  const std::string _actionUrl;
  const std::uint64_t _maxStreamBytes;
  const bool _readsOnWorkers;
  std::string _secret;
  const std::unique_ptr<KROZUBStoreService> _service;
};
