// VvsOptions: the options and arguments of one vvs command.
//
// Accepts "--name", "--name VALUE" and "--name=VALUE" for the options the command
// declares, "-X" (and "-X VALUE") for those with a letter, "--" to end the options, and
// takes everything else ("-" and longer words of one dash included) as an argument, in
// order. Every command also takes "--help", "-q"/"--quiet" and "-v"/"--verbose".
// A command that declares "from" (with a value) takes its arguments also from a list:
// "--from FILE" or "--from -" (standard input), one a line, after those on the command
// line; empty lines are skipped, a line's final carriage return is dropped, and a line
// that starts with a double quote is a quoted name (VvsQuotedName).
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

struct VvsKnownOption {
  const char* name;  // without the leading "--"
  bool takesValue;
  char letter = 0;  // its one-letter form "-<letter>", if any
};

class VvsOptions {
 public:
  // Parses argv[first] .. argv[argc - 1]. False, with Problem() set, for an option (or
  // letter) the command does not declare, a value given to a flag, or a missing value.
  bool Parse(int argc, char** argv, int first, std::initializer_list<VvsKnownOption> known);

  // Parse for a command, then the usual handling: a problem (a --from list that cannot
  // be read or holds a broken quoted name included) prints the usage message and gives
  // exit code 2, "--help" prints help() and gives 0; in both cases the answer is false
  // and the command stops with exitCode. True when the command should run, with the
  // verbosity set (VvsOutput::SetVerbosity) and the --from list read.
  bool ParseCommand(int argc, char** argv, const char* command,
                    std::initializer_list<VvsKnownOption> known, void (*help)(), int& exitCode);

  bool Has(const std::string& name) const { return _values.count(name) != 0; }
  // The option's value, or fallback when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& Arguments() const { return _arguments; }
  const std::string& Problem() const { return _problem; }

 private:
  // Appends the lines of the --from list; false with _problem set when it cannot be read.
  bool ReadList(const std::string& file);

  std::map<std::string, std::string> _values;
  std::vector<std::string> _arguments;
  std::string _problem;
};
