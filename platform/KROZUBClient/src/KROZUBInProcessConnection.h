// KROZUBInProcessConnection: a store served in this process, through the store's own
// service (KROZUBStoreService over the backend registered for the action URL's scheme).
// The only place the client constructs a service: the service checks the ticket as a
// store server would, so the client's sessions cannot tell this connection from a
// network one. Thread-safe as the interface says (the service is).
#pragma once

#include <memory>

#include "KROZUBStoreConnection.h"
#include "KROZUBStoreService.h"

class KROZUBInProcessConnection final : public KROZUBStoreConnection {
 public:
  // E_INVALIDARG, with the reason recorded, when no backend serves the URL; E_OUTOFMEMORY.
  static HRESULT Open(const KROZUBStoreAccess& access, std::unique_ptr<KROZUBStoreConnection>& connection);

  KROZUBInProcessConnection(KROZUBStoreAccess access, std::unique_ptr<KROZUBStoreService> service);

  const KROUnicodeString& ActionUrl() const override { return _access.actionUrl; }
  HRESULT ListedNames(std::vector<KROUnicodeString>& names) const override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) override;
  HRESULT BeginPut(const KROZUBPutRequest& request, std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Get(const KROUnicodeString& name, const KROZUBByteRange* range,
              std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const std::vector<KROUnicodeString>& names, std::vector<KROZUBStatEntry>& entries) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& relativePath, std::uint64_t size) override;
  HRESULT LocalPath(const KROUnicodeString& name, KROUnicodeString& path) override;

 private:
  friend class KROZUBInProcessBatch;

  // A writer of the service for request (joined to batch when given), taking the bytes in
  // the request's encoding.
  HRESULT Put(const KROZUBPutRequest& request, KROZUBStoreBatch* batch, std::unique_ptr<KROZUBStreamWriter>& writer);
  // Records the service's reason for hr as the calling thread's and returns hr.
  HRESULT Failed(HRESULT hr, const char* what) const;

  const KROZUBStoreAccess _access;
  const std::unique_ptr<KROZUBStoreService> _service;
};
