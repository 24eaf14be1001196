// KROTestVVSRecorder: the plug-in's probe; every operation takes its mutex.
#pragma once

#include <map>
#include <mutex>

#include "KROTestVVSProbe.h"

// Adds to the probe's reading side the reporting calls that the plug-in's own classes make. The
// lock is not recursive, so no method may call another one while holding it.
class KROTestVVSRecorder final : public KROTestVVSProbe {
 public:
  static KROTestVVSRecorder& Instance();

  int LiveComponents() const override;
  std::vector<KROTestVVSInitCall> InitCalls() const override;
  std::vector<KROTestVVSOpenCall> OpenCalls() const override;
  bool Stored(const std::string& url, std::string& content) const override;
  void Store(const std::string& url, const std::string& content) override;
  unsigned long LargestWrite() const override;
  void Reset() override;

  void ComponentBorn();
  void ComponentDied();
  void Initialised(const KROTestVVSInitCall& call);
  void Opened(const KROTestVVSOpenCall& call);
  void Written(unsigned long count);

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex _mutex;
  int _live = 0;
  std::vector<KROTestVVSInitCall> _inits;
  // Kept in the order in which calls took the mutex, which under several threads need not be the
  // order in which they began.
  std::vector<KROTestVVSOpenCall> _opens;
  // Keyed by the URL's text form; storing again under the same text replaces the bytes.
  std::map<std::string, std::string> _streams;
  unsigned long _largestWrite = 0;
};
