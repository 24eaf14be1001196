// KROVVSMTAsyncTraces: the vault framework's event source for multi-threaded transfers.
//
// Enabled when the environment variable KRO_VVS_MT_TRACES is a true value (read once,
// by the first get(); KROOmxGetBoolEnvValue's spellings). Each event carries two
// integers and a text and is written, when committed, as one line on the trace channel
// "VVSMTAsync" (see KROTrace; the channel must be on too):
//   "[<first>,<second>] <text>\n"
// The text is written as it stands, never read as a format. Thread-safe: events of
// several threads never interleave within a line. Never throws.
#pragma once

#include <string>

#include "KROTrace.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSMTAsyncTraces {
 public:
  static KROVVSMTAsyncTraces& get();
  KROVVSMTAsyncTraces(const KROVVSMTAsyncTraces&) = delete;
  KROVVSMTAsyncTraces& operator=(const KROVVSMTAsyncTraces&) = delete;

  bool IsEnabled() const;
  // Emits and commits one event; nothing when the source is disabled.
  void Event(int first, int second, const std::string& text);

 private:
  KROVVSMTAsyncTraces();

  const bool _enabled;
  const KROTrace _channel;
};
