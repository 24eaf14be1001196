// KROStoredBatch: one batch of a session: the store's batch, the puts that are still
// sending into it, and whether it was committed.
//
// The store's batch is not thread-safe, and a session may be used over several
// connections at once, so every call into it goes through this object's lock; the bytes
// of a put flow into its own writer outside the lock. A put holds the batch (shared) for
// as long as its writer lives, so a batch discarded meanwhile goes only after the writer.
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStreamTypes.h"

class KROStoredBatch {
 public:
  explicit KROStoredBatch(std::unique_ptr<KROZUBStoreBatch> batch) : _batch(std::move(batch)) {}

  // A writer of name joined to the batch; the put counts as sending until EndPut.
  // STG_E_INVALIDFUNCTION once committed; else the store's codes (KROZUBStoreBatch).
  HRESULT BeginPut(const std::function<HRESULT(KROZUBStoreBatch&)>& begin);
  // Ends the put: under the lock, commits writer (of BeginPut) with *info, or, with info
  // null, discards it; S_OK or the writer's Commit result.
  HRESULT EndPut(std::unique_ptr<KROZUBStreamWriter> writer, const KROZUBStreamInfo* info,
                 KROZUBStreamInfo& stored);
  // Makes the batch's streams durable and visible (KROZUBStoreBatch::Commit), through
  // commit, which runs under the lock. STG_E_INVALIDFUNCTION when committed already or
  // while a put still sends into it (nothing is committed then).
  HRESULT Commit(const std::function<HRESULT(KROZUBStoreBatch&)>& commit);

 private:
  std::mutex _lock;
  std::unique_ptr<KROZUBStoreBatch> _batch;
  int _sending = 0;
  bool _committed = false;
};
