// Trace channels of the system framework.
//
// A channel is off by default. KRO_TRACE turns channels on: "all", or a comma-separated
// list of channel names. Lines go to the file named by KRO_TRACE_FILE (appended to) or
// to standard error. Each TraPrint call is written whole, under a process-wide lock.
// Formats are printf's; the Windows length prefix "I64" (as in "%I64u", "%I64d") is
// read as a 64-bit argument.
#pragma once

#include <atomic>
#include <string>

class KROTrace {
 public:
  explicit KROTrace(const char* name);

  const char* Name() const { return _name.c_str(); }
  // Whether this channel writes; read from the environment on first use.
  bool IsActive() const;
  // Writes the formatted text when the channel is active; nothing otherwise.
  void TraPrint(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Forgets what the environment said, so the next call reads it again (for tests and
  // for hosts that change KRO_TRACE at run time).
  static void ReloadSettings();

 private:
  std::string _name;
};

// Translates a format with "I64" length prefixes into the native one.
std::string KROTranslateTraceFormat(const char* format);
