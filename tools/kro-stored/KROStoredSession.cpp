/*
 * Keeps a session's batches behind one lock, and tracks its use outside that lock with an atomic
 * time and a shared reference count. A batch enters through AddBatch, is handed out by FindBatch
 * as a shared pointer, and leaves through Committed or DiscardBatch; a caller still holding the
 * pointer keeps it alive after that. Only a commit leaves a trace of the id.
 */
#include "KROStoredSession.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "KROHex.h"

namespace {
// Bounds the memory spent on committed ids: the 65th commit pushes out the first id, which
// FindBatch then answers as unknown.
constexpr std::size_t kCommittedKept = 64;
}

KROStoredSession::KROStoredSession(std::string store,
                                   std::shared_ptr<const KROZUBTicketGrant> grant,
                                   KROZUBOperation operation, std::int64_t expiresAt,
                                   std::size_t maxBatches)
    : _store(std::move(store)),
      _grant(std::move(grant)),
      _operation(operation),
      _expiresAt(expiresAt),
      _maxBatches(maxBatches),
      _lastUse(std::chrono::steady_clock::now().time_since_epoch().count()) {}

std::shared_ptr<void> KROStoredSession::Use() {
  _lastUse = std::chrono::steady_clock::now().time_since_epoch().count();
  // The count of users is the use count of _users beyond the session's own reference.
  return _users;
}

bool KROStoredSession::IdleFor(std::chrono::steady_clock::duration idle) const {
  const std::chrono::steady_clock::time_point last{
      std::chrono::steady_clock::duration(_lastUse.load())};
  // A count of 1 is the session's own reference; two requests in progress make it 3.
  return _users.use_count() == 1 && std::chrono::steady_clock::now() - last >= idle;
}

HRESULT KROStoredSession::AddBatch(std::unique_ptr<KROZUBStoreBatch> batch, std::string& id) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return E_FAIL;
  std::string made = "B." + KROHex::Encode(bytes.data(), bytes.size(), KROHexCase::Lower);
  std::lock_guard<std::mutex> hold(_lock);
  // Checked under the same lock as the insertion, so two callers cannot both take the last place.
  if (_batches.size() >= _maxBatches) return KRO_E_ZUB_RETRYABLE;
  _batches.emplace(made, std::make_shared<KROStoredBatch>(std::move(batch)));
  id = std::move(made);
  return S_OK;
}

HRESULT KROStoredSession::FindBatch(const std::string& id,
                                    std::shared_ptr<KROStoredBatch>& batch) const {
  std::lock_guard<std::mutex> hold(_lock);
  const auto found = _batches.find(id);
  if (found != _batches.end()) {
    batch = found->second;
    return S_OK;
  }
  return std::find(_committed.begin(), _committed.end(), id) != _committed.end()
             ? STG_E_INVALIDFUNCTION
             : STG_E_FILENOTFOUND;
}

void KROStoredSession::Committed(const std::string& id) {
  std::lock_guard<std::mutex> hold(_lock);
  // An id that was discarded before is not recorded, so it stays unknown rather than committed.
  if (_batches.erase(id) == 0) return;
  _committed.push_back(id);
  if (_committed.size() > kCommittedKept) _committed.pop_front();
}

bool KROStoredSession::DiscardBatch(const std::string& id) {
  std::shared_ptr<KROStoredBatch> gone;
  {
    std::lock_guard<std::mutex> hold(_lock);
    const auto found = _batches.find(id);
    if (found == _batches.end()) return false;
    gone = std::move(found->second);
    _batches.erase(found);
  }
  return true;  // the batch goes here, outside the lock, unless a put still holds it
}
