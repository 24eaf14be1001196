// KROVVSMTAsyncTraces: the vault framework's event source for multi-threaded transfers.
//
// Enabled when the environment variable KRO_VVS_MT_TRACES is a true value (read once).
// Each event carries two integers and a text and is written, when committed, as one line
// on the trace channel "VVSMTAsync" (see KROTrace; the channel must be on too):
//   "[<first>,<second>] <text>\n". Thread-safe.
#pragma once

#include <string>

class KROVVSMTAsyncTraces {
 public:
  static KROVVSMTAsyncTraces& get();

  bool IsEnabled() const;
  // Emits and commits one event; nothing when the source is disabled.
  void Event(int first, int second, const std::string& text);
};
