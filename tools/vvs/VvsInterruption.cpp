/*
 * Turns three signals into an orderly end of the process. Start blocks them and leaves a detached
 * thread collecting them with sigwait, so End runs as ordinary code that may lock and allocate,
 * which a signal handler may not. Other threads can call End directly and take the same path.
 */
#include "VvsInterruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "KROTempRegistry.h"
#include "VvsOutput.h"
#include "VvsProgress.h"

namespace {

// A literal: still there when a signal comes during static destruction.
const char* g_command = "";

sigset_t Handled() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGPIPE);
  return signals;
}

const char* Name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGPIPE: return "SIGPIPE";
  }
  return "a signal";
}

}  // namespace

bool VvsInterruption::Start(const char* command) {
  const sigset_t signals = Handled();
  sigset_t previous;
  if (::pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) return false;
  try {
    // Set before the thread is made, since that thread may call End at once.
    g_command = command;
    std::thread([signals] {
      for (;;) {
        int signal = 0;
        // A failed wait is simply tried again; End does not return, so the loop handles one signal
        // at most.
        if (::sigwait(&signals, &signal) == 0) End(signal);
      }
    }).detach();
    return true;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
}

void VvsInterruption::End(int signal) {
  // Never unlocked: the first thread to get here ends the process.
  static std::mutex ending;
  ending.lock();
  // Temporaries go first, so that trouble writing the message cannot leave them behind.
  const std::size_t removed = KROTempRegistry::RemoveAll();
  VvsProgress::StopDrawing();
  VvsOutput::Error(g_command, std::string("interrupted by ") + Name(signal) + ": removed " +
                                  std::to_string(removed) + " temporary " +
                                  (removed == 1 ? "file" : "files"));
  ::_exit(128 + signal);
}
