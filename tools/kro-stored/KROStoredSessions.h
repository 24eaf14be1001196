// KROStoredSessions: the server's bounded table of sessions, by id.
//
// Ids are "S." and 64 hex digits of 32 random bytes (OpenSSL RAND_bytes); the table keys
// them by their SHA-256, so looking one up compares no secret byte by byte. An id never
// reaches a log or a text. Sessions past their expiry or idle longer than the idle
// limit are dropped when met and at each Sweep. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KROStoredSession.h"
#include "KROTypes.h"

class KROStoredSessions {
 public:
  KROStoredSessions(std::size_t maxSessions, std::size_t maxBatches, double idleSeconds)
      : _maxSessions(maxSessions),
        _maxBatches(maxBatches),
        _idle(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(idleSeconds))) {}

  // A new session for grant (admitted by the store's service) with its terms; S_OK with
  // id. Times (now, expiresAt) are seconds since the epoch, as tickets have them; the
  // idle limit runs on the steady clock. KRO_E_ZUB_RETRYABLE when the table is full of live
  // sessions; E_FAIL when no random id can be made; E_OUTOFMEMORY.
  HRESULT Create(const std::string& store, std::shared_ptr<const KROZUBTicketGrant> grant,
                 KROZUBOperation operation, std::int64_t expiresAt, std::int64_t now,
                 std::string& id);
  // The live session of id; null when there is none (unknown, ended, expired or idle).
  std::shared_ptr<KROStoredSession> Find(const std::string& id, std::int64_t now);
  // Ends the session of id when it is one of store's (nothing otherwise: another store's
  // address ends none of its sessions).
  void End(const std::string& id, const std::string& store);
  // Drops the sessions expired or idle at now.
  void Sweep(std::int64_t now);
  // Ends every session (at stop).
  void Clear();

 private:
  static std::string Key(const std::string& id);
  bool Over(const KROStoredSession& session, std::int64_t now) const;
  // Under the lock: moves the sessions over at now into gone, released after the lock.
  void DropOver(std::int64_t now, std::vector<std::shared_ptr<KROStoredSession>>& gone);

  const std::size_t _maxSessions;
  const std::size_t _maxBatches;
  const std::chrono::steady_clock::duration _idle;
  std::mutex _lock;
  std::unordered_map<std::string, std::shared_ptr<KROStoredSession>> _sessions;
};
