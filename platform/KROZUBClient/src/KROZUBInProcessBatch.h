// KROZUBInProcessBatch: a check-in batch of an in-process connection; the service's batch
// under the connection's ticket. Not thread-safe; must not outlive its connection.
#pragma once

#include <memory>
#include <vector>

#include "KROZUBStoreConnection.h"

class KROZUBInProcessConnection;

class KROZUBInProcessBatch final : public KROZUBConnectionBatch {
 public:
  KROZUBInProcessBatch(KROZUBInProcessConnection& connection,
                       std::unique_ptr<KROZUBStoreBatch> batch);

  HRESULT BeginPut(const KROZUBPutRequest& request,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override;

 private:
  KROZUBInProcessConnection& _connection;
  std::unique_ptr<KROZUBStoreBatch> _batch;
};
