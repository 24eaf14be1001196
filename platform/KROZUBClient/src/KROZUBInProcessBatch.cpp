/*
 * Hands the service's batch to the connection's Put, which admits the ticket and joins the stream
 * to that batch. Commit goes straight to the service with the same batch, which this object owns
 * throughout.
 */
#include "KROZUBInProcessBatch.h"

#include <utility>

#include "KROZUBInProcessConnection.h"

KROZUBInProcessBatch::KROZUBInProcessBatch(KROZUBInProcessConnection& connection,
                                           std::unique_ptr<KROZUBStoreBatch> batch)
    : _connection(connection), _batch(std::move(batch)) {}

HRESULT KROZUBInProcessBatch::BeginPut(const KROZUBPutRequest& request,
                                       std::unique_ptr<KROZUBStreamWriter>& writer) {
  return _connection.Put(request, _batch.get(), writer);
}

HRESULT KROZUBInProcessBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  // The service records the reason of a failure itself.
  return _connection._service->CommitBatch(*_batch, results);
}
