// VvsInterruption: what vvs does when it is interrupted (SIGINT, SIGTERM, SIGPIPE).
//
// Start blocks the three signals in the calling thread, which must be the only one (call
// it first in main: every thread made later inherits the mask), and starts one thread
// that waits for them. On one, or on End (a write to a closed pipe shows as EPIPE while
// SIGPIPE is blocked), the process removes every temporary it registered
// (KROTempRegistry), clears a progress bar (VvsProgress::StopDrawing), writes one line
//   vvs: <command>: interrupted by <SIGNAL>: removed <n> temporary file(s)
// on standard error and ends at once with 128 + the signal's number: 130, 143, 141.
// Thread-safe; when two threads end the process at once, the second waits for the first.
#pragma once

class VvsInterruption {
 public:
  // command (a literal, kept) names the command in the line. False, with nothing
  // changed, when the signals cannot be blocked or the thread cannot be made (the
  // signals then keep their default actions).
  static bool Start(const char* command);
  // Ends the process as if signal had arrived.
  [[noreturn]] static void End(int signal);
};
