// VvsExitCode: the exit statuses of every vvs command, and the words their help uses
// for them.
#pragma once

enum VvsExitCode : int {
  kVvsExitDone = 0,
  kVvsExitFailed = 1,    // some stream, file or document failed
  kVvsExitUsage = 2,     // the command line is wrong
  kVvsExitSettings = 3,  // a settings file or variable is wrong
  // 128 + the signal: SIGINT 130, SIGTERM 143, SIGPIPE 141 (VvsInterruption).
};

// The help's closing paragraph: the statuses above, with whenFailed saying what status
// 1 means for the command, and the options every command takes.
#define VVS_COMMON_HELP(whenFailed)                                                       \
  "  -q, --quiet    print only errors on standard error (no progress, no notes)\n"        \
  "  -v, --verbose  also say on standard error what each step does\n"                     \
  "\n"                                                                                    \
  "Exit status: 0 when done, 1 when " whenFailed                                          \
  ",\n2 on a usage error, 3 when the settings are wrong; 130, 143 or 141 when ended by\n" \
  "SIGINT, SIGTERM or SIGPIPE (nothing is left behind).\n"
