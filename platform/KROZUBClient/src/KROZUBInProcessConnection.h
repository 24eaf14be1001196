// KROZUBInProcessConnection: a store served in this process, through the store's own
// service (KROZUBStoreService over the backend registered for the action URL's scheme).
// The only place the client constructs a service: the service checks the ticket as a
// store server would, so the client's sessions cannot tell this connection from a
// network one. The ticket is presented once, at the first operation that needs it
// (KROZUBStoreService::Admit: signature, store, action URL); the grant is kept and each
// stream is checked against it (operation, expiry, name). A ticket that is not admitted
// refuses every such operation with E_ACCESSDENIED and the same reason.
// Thread-safe as the interface says (the service is; the admission is guarded).
#pragma once

#include <memory>
#include <mutex>

#include "KROZUBStoreConnection.h"
#include "KROZUBStoreService.h"

class KROZUBInProcessConnection final : public KROZUBStoreConnection {
 public:
  // E_INVALIDARG, with the reason recorded, when no backend serves the URL; E_OUTOFMEMORY.
  static HRESULT Open(const KROZUBStoreAccess& access,
                      std::unique_ptr<KROZUBStoreConnection>& connection);

  KROZUBInProcessConnection(KROZUBStoreAccess access, std::unique_ptr<KROZUBStoreService> service);

  const KROUnicodeString& ActionUrl() const override { return _access.actionUrl; }
  HRESULT ListedNames(std::vector<KROUnicodeString>& names) const override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) override;
  HRESULT BeginPut(const KROZUBPutRequest& request,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Get(const KROUnicodeString& name, const KROZUBByteRange* range,
              std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const std::vector<KROUnicodeString>& names,
               std::vector<KROZUBStatEntry>& entries) override;
  HRESULT Remove(const KROUnicodeString& name) override;
  // Through the service's RemoveMany: one sync for all where the backend can.
  HRESULT RemoveMany(const std::vector<KROUnicodeString>& names,
                     std::vector<KROZUBRemoveResult>& results) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& relativePath,
                    std::uint64_t size) override;
  HRESULT LocalPath(const KROUnicodeString& name, KROUnicodeString& path) override;

 private:
  friend class KROZUBInProcessBatch;

  // A writer of the service for request (joined to batch when given), taking the bytes in
  // the request's encoding.
  HRESULT Put(const KROZUBPutRequest& request, KROZUBStoreBatch* batch,
              std::unique_ptr<KROZUBStreamWriter>& writer);
  // The grant of the access's ticket, admitted at the first call and kept (null on
  // failure, recorded for the calling thread). E_OUTOFMEMORY.
  HRESULT Grant(const KROZUBTicketGrant*& grant);
  // Records "<what> in store <action URL>" for a failure the service gave no words for.
  HRESULT Unexplained(HRESULT hr, const char* what) const;

  const KROZUBStoreAccess _access;
  const std::unique_ptr<KROZUBStoreService> _service;
  std::mutex _admission;                            // guards _grant
  std::shared_ptr<const KROZUBTicketGrant> _grant;  // set once, never changed after
};
