// Trace channels of the system framework.
//
// A channel is off by default. KRO_TRACE turns channels on: "all", or a comma-separated
// list of channel names. Lines go to the file named by KRO_TRACE_FILE (appended to) or
// to standard error. Each TraPrint call is written whole, under a process-wide lock.
// Formats are printf's; the Windows length prefix "I64" (as in "%I64u", "%I64d",
// "%I64x") is read as a 64-bit argument (pass std::int64_t / std::uint64_t).
// The environment is read once and cached; ReloadSettings forgets the cache.
// If KRO_TRACE_FILE cannot be opened, lines go to standard error instead.
// All operations are thread-safe and never throw.
#pragma once

#include <atomic>
#include <string>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROTrace {
 public:
  explicit KROTrace(const char* name);

  const char* Name() const { return _name.c_str(); }
  // Whether this channel writes; read from the environment on first use.
  bool IsActive() const;
  // Writes the formatted text when the channel is active; nothing otherwise. The text
  // is written as given (no line end is added). There is deliberately no printf-format
  // attribute: the compiler would reject the "I64" forms that callers use.
  void TraPrint(const char* format, ...) const;

  // Forgets what the environment said, so the next call reads it again (for tests and
  // for hosts that change KRO_TRACE at run time).
  static void ReloadSettings();

 private:
  std::string _name;
};

// Translates a format with "I64" length prefixes into the native 64-bit one ("ll");
// everything else, "%%" included, is kept as it stands.
KROSYSTEM_EXPORT std::string KROTranslateTraceFormat(const char* format);
