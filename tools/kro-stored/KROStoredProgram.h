// KROStoredProgram: the command line of kro-stored.
//
//   kro-stored --settings FILE [--ready-file PATH]   serve until SIGTERM or SIGINT
//   kro-stored hash-token                            SHA-256 of the token on standard input
//   kro-stored new-token                             a fresh random token
//
// Serving prints "kro-stored listening on URL" to standard output once it listens and,
// with --ready-file, writes URL to PATH whole or not at all (KROAtomicFile). Problems go
// to standard error as one line each. Not thread-safe: one per process.
#pragma once

#include <string>
#include <vector>

class KROStoredProgram {
 public:
  // Runs the command of args (without the program's name); the exit status: 0 after a
  // clean stop or a printed token, 1 for a failure, 2 for a usage error.
  static int Run(const std::vector<std::string>& args);
};
