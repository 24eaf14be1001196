// KROStoredSession: what one admitted ticket grants (store, operation, names, expiry),
// shown afterwards as a short session id, and the batches begun under it.
//
// A session ends with its ticket's expiry, when it is idle too long, when it is ended by
// its client, or when the server stops; its batches are then discarded (each when the
// last put sending into it is done). Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KROStoredBatch.h"
#include "KROTypes.h"
#include "KROZUBOperation.h"

struct KROZUBTicketGrant;

class KROStoredSession {
 public:
  KROStoredSession(std::string store, std::shared_ptr<const KROZUBTicketGrant> grant,
                   KROZUBOperation operation, std::int64_t expiresAt, std::size_t maxBatches);

  const std::string& Store() const { return _store; }
  const KROZUBTicketGrant& Grant() const { return *_grant; }
  KROZUBOperation Operation() const { return _operation; }
  std::int64_t ExpiresAt() const { return _expiresAt; }

  // Marks a request using the session from now until the returned guard goes: a session
  // in use is never idle.
  std::shared_ptr<void> Use();
  // Whether nothing uses it now and nothing used it for idle or longer (steady clock).
  bool IdleFor(std::chrono::steady_clock::duration idle) const;

  // Holds batch under a new id ("B." and 32 hex digits). KRO_E_ZUB_RETRYABLE when the
  // session holds its bound of batches; E_FAIL when no random id can be made.
  HRESULT AddBatch(std::unique_ptr<KROZUBStoreBatch> batch, std::string& id);
  // The batch of id: S_OK; STG_E_INVALIDFUNCTION for one committed meanwhile;
  // STG_E_FILENOTFOUND for an unknown id.
  HRESULT FindBatch(const std::string& id, std::shared_ptr<KROStoredBatch>& batch) const;
  // Forgets the batch of id after its commit, remembering that it was committed.
  void Committed(const std::string& id);
  // Discards the batch of id; false when it is unknown.
  bool DiscardBatch(const std::string& id);

 private:
  const std::string _store;
  const std::shared_ptr<const KROZUBTicketGrant> _grant;
  const KROZUBOperation _operation;
  const std::int64_t _expiresAt;
  const std::size_t _maxBatches;
  std::atomic<std::chrono::steady_clock::rep> _lastUse;
  std::shared_ptr<int> _users = std::make_shared<int>(0);

  mutable std::mutex _lock;
  std::map<std::string, std::shared_ptr<KROStoredBatch>> _batches;
  std::deque<std::string> _committed;  // the latest ids, so a second commit is told apart
};
