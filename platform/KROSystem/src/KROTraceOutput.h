// KROTraceOutput: the process-wide state behind every trace channel: which channels
// KRO_TRACE turns on, and where lines go (KRO_TRACE_FILE, appended to, or standard
// error). The environment is read on first use and again after Reset. Thread-safe.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

class KROTraceOutput {
 public:
  static KROTraceOutput& Instance();

  bool IsActive(std::string_view channel);
  // Writes text whole, in one write, under the lock.
  void Write(std::string_view text);
  // Forgets the settings read so far and closes the trace file.
  void Reset();

 private:
  KROTraceOutput() = default;
  void LoadLocked();

  std::mutex _mutex;
  bool _loaded = false;
  bool _all = false;
  std::set<std::string, std::less<>> _channels;
  std::string _filePath;
  std::FILE* _file = nullptr;
};
