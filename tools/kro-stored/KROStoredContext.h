// KROStoredContext: what every request of one server shares: its settings, stores, hosts,
// sessions, log and worker threads, and whether it is stopping.
//
// Made once at start; the stores, hosts and settings are immutable afterwards, the
// sessions, the log and the workers are thread-safe, so requests on every thread use it at once.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "KROStoredHosts.h"
#include "KROStoredRequestLog.h"
#include "KROStoredSessions.h"
#include "KROStoredSettings.h"
#include "KROStoredStore.h"
#include "KROStoredWorkers.h"

class KROStoredContext {
 public:
  explicit KROStoredContext(const KROStoredSettings& given)
      : settings(given),
        hosts(given.hosts),
        sessions(given.limits.sessions, given.limits.batchesPerSession,
                 given.limits.sessionIdleSeconds),
        workers(given.threads) {}

  // The store of that name; null when none is served.
  const KROStoredStore* Store(const std::string& name) const {
    const auto found = stores.find(name);
    return found == stores.end() ? nullptr : found->second.get();
  }

  const KROStoredSettings settings;
  std::map<std::string, std::unique_ptr<KROStoredStore>> stores;
  const KROStoredHosts hosts;
  KROStoredSessions sessions;
  KROStoredRequestLog log;
  // Stopped by the server before its io threads, while the stores are still there.
  KROStoredWorkers workers;
  std::atomic<bool> stopping{false};
};
