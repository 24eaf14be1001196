/*
 * Maps hashed session ids to shared sessions under one lock. Create hands out the id and stores
 * only its hash; Find, End, Sweep and Clear take sessions out. Removed sessions move into a local
 * declared before the lock guard, so they are released after the unlock and tearing down their
 * batches holds up no other request. A request that already found its session keeps it alive
 * through its own pointer, even once the table has dropped it.
 */
#include "KROStoredSessions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

#include "KROExceptionResult.h"
#include "KROHex.h"

std::string KROStoredSessions::Key(const std::string& id) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(id.data(), id.size(), digest.data(), &length, EVP_sha256(), nullptr);
  // The key is the 32 raw digest bytes, which may include zeros, hence the explicit size.
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

bool KROStoredSessions::Over(const KROStoredSession& session, std::int64_t now) const {
  // The expiry second itself counts as over: with expiresAt 1000, a now of 999 is still in time
  // and 1000 is not.
  return now >= session.ExpiresAt() || session.IdleFor(_idle);
}

HRESULT KROStoredSessions::Create(const std::string& store,
                                  std::shared_ptr<const KROZUBTicketGrant> grant,
                                  KROZUBOperation operation, std::int64_t expiresAt,
                                  std::int64_t now, std::string& id) {
  return KROGuard([&] {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return E_FAIL;
    std::string made = "S." + KROHex::Encode(bytes.data(), bytes.size(), KROHexCase::Lower);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    auto session = std::make_shared<KROStoredSession>(store, std::move(grant), operation, expiresAt,
                                                      _maxBatches);
    std::vector<std::shared_ptr<KROStoredSession>> gone;  // released outside the lock
    std::lock_guard<std::mutex> hold(_lock);
    // Create scans the table only when it is full. With a bound of 100 and 3 of 100 sessions over,
    // 97 stay and the new one makes 98.
    if (_sessions.size() >= _maxSessions) {
      DropOver(now, gone);
      if (_sessions.size() >= _maxSessions) return KRO_E_ZUB_RETRYABLE;
    }
    _sessions.emplace(Key(made), std::move(session));
    // Set last, so a failed call leaves id as it was.
    id = std::move(made);
    return S_OK;
  });
}

std::shared_ptr<KROStoredSession> KROStoredSessions::Find(const std::string& id, std::int64_t now) {
  std::shared_ptr<KROStoredSession> session;
  std::lock_guard<std::mutex> hold(_lock);
  const auto found = _sessions.find(Key(id));
  if (found == _sessions.end()) return nullptr;
  // A session can be over before a sweep reaches it; dropping it here also frees its place.
  if (Over(*found->second, now)) {
    session = std::move(found->second);
    _sessions.erase(found);
    return nullptr;  // session is released after the lock: it was declared before the guard
  }
  return found->second;
}

void KROStoredSessions::End(const std::string& id, const std::string& store) {
  std::shared_ptr<KROStoredSession> gone;
  std::lock_guard<std::mutex> hold(_lock);
  const auto found = _sessions.find(Key(id));
  if (found == _sessions.end() || found->second->Store() != store) return;
  gone = std::move(found->second);
  _sessions.erase(found);
}

void KROStoredSessions::Sweep(std::int64_t now) {
  std::vector<std::shared_ptr<KROStoredSession>> gone;
  std::lock_guard<std::mutex> hold(_lock);
  DropOver(now, gone);
}

void KROStoredSessions::DropOver(std::int64_t now,
                                 std::vector<std::shared_ptr<KROStoredSession>>& gone) {
  for (auto it = _sessions.begin(); it != _sessions.end();) {
    if (Over(*it->second, now)) {
      gone.push_back(std::move(it->second));
      it = _sessions.erase(it);
    } else {
      ++it;
    }
  }
}

void KROStoredSessions::Clear() {
  std::unordered_map<std::string, std::shared_ptr<KROStoredSession>> gone;
  std::lock_guard<std::mutex> hold(_lock);
  // A swap takes constant time, so the lock is held briefly however many sessions there are.
  gone.swap(_sessions);
}
