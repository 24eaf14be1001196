// KROZUBHttpBatch: a check-in batch on a store server. The batch is made (POST A/batches)
// with its first stream, each writer joins it (X-KRO-Batch), Commit asks the server to
// make them durable and visible at once (POST A/batches/ID/commit); a batch dropped
// without Commit is discarded (DELETE A/batches/ID, best effort: the server drops it
// with its session anyway). A batch lives in the session it was made in: once the server
// forgot that session (401: it restarted, or the session ended), the batch is gone with
// it, and BeginPut and Commit fail with KRO_E_ZUB_RETRYABLE, naming the store and saying
// that none of its streams was stored (never a success). The commit's answer may take as
// long as the store needs (the server sends blanks meanwhile); a commit cut or timed out
// after it went out fails saying that the store may hold some or all of the streams, and
// gives no results. Failures as KROZUBConnectionBatch says, recorded for the calling
// thread. Not thread-safe; must not outlive its connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KROZUBStoreConnection.h"

class KROZUBHttpConnection;

class KROZUBHttpBatch final : public KROZUBConnectionBatch {
 public:
  explicit KROZUBHttpBatch(KROZUBHttpConnection& connection) : _connection(connection) {}
  ~KROZUBHttpBatch() override;

  HRESULT BeginPut(const KROZUBPutRequest& request,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override;

 private:
  // KRO_E_ZUB_RETRYABLE, recorded, when the session the batch was made in is gone.
  HRESULT Lost(const std::string& what) const;

  KROZUBHttpConnection& _connection;
  std::string _id;          // "B.…" once made
  std::string _credential;  // the session it was made in
  bool _committed = false;
};
