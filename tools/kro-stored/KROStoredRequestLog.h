// KROStoredRequestLog: one JSON line per request, to standard error or the settings' log
// file (appended, created private to its owner).
//
// A line holds time, peer, store, operation, stream, bytes, status and durationMs,
// never a ticket, session, credential, secret or header value. Lines are written whole,
// one write each. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "KROFileDescriptor.h"
#include "KROTypes.h"

struct KROStoredLogRecord {
  std::string peer;
  std::string store;
  std::string operation;
  std::string stream;
  std::uint64_t bytes = 0;  // body bytes moved, in or out
  unsigned status = 0;
  double durationMs = 0;
};

class KROStoredRequestLog {
 public:
  // Standard error for "-", else the file at path. STG_E_* codes of open when the file
  // cannot be opened (the log stays on standard error then).
  HRESULT Open(const std::string& path);
  void Write(const KROStoredLogRecord& record);
  // A line {"time":...,"event":event,"detail":detail}, for start and stop.
  void Note(const std::string& event, const std::string& detail);

 private:
  void Line(std::string line);

  std::mutex _lock;
  KROFileDescriptor _file;
};
