// VvsOutput: where vvs writes.
//
// Results (the lines a command prints, the bytes of `vvs cat`) go to the program's
// standard output. Anything else written to file descriptor 1 — the plug-in's own
// messages — is sent to standard error instead, so results carry nothing else.
// Errors are one line each on standard error: "vvs: <subject>: <what>; <what to do>".
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "KROTypes.h"

class VvsOutput {
 public:
  // Moves the program's standard output aside for results and points descriptor 1 at
  // standard error. Call once, before the plug-in is loaded. False when the
  // descriptors cannot be duplicated (results then stay on descriptor 1).
  static bool SeparateResults();
  // The stream results are written to.
  static std::FILE* Results();
  // Writes all bytes to the results; false on a write error (a closed pipe included).
  static bool WriteResults(const void* bytes, std::size_t size);
  // One JSON object as one line of the results (invalid UTF-8 replaced, not refused).
  static void JsonLine(const nlohmann::ordered_json& object);
  // The text with its control characters written "\n", "\t" or "\xNN", so that it
  // stays on one line and in one tab-separated field.
  static std::string OneLine(const std::string& text);
  // "vvs: <subject>: <what>[; <todo>]", on one line: the subject as OneLine writes it.
  static void Error(const std::string& subject, const std::string& what,
                    const std::string& todo = "");
  // A result code in words, with what may help after "; " (KRODescribeResult).
  static std::string Result(HRESULT hr);
  // "vvs: <problem>" and the hint to the command's help; for usage errors.
  static void Usage(const std::string& command, const std::string& problem);

  // How much goes to standard error besides errors: -q keeps to errors, -v adds the
  // steps. Set once, before any thread starts.
  enum class Verbosity { kQuiet, kNormal, kVerbose };
  static void SetVerbosity(Verbosity verbosity);
  static Verbosity CurrentVerbosity();
  // "vvs: <subject>: <what>" as Error, unless quiet: what a user should know that is no
  // error (a file skipped, a name changed).
  static void Note(const std::string& subject, const std::string& what);
  // "vvs: <what>", only when verbose: a step of the command.
  static void Step(const std::string& what);
};
