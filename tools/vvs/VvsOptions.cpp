/*
 * Turns a command line into a map of option values and an ordered list of arguments. Parse only
 * sorts the words; ParseCommand calls it and then handles what commands share: help, the clash of
 * quiet and verbose, the --from list and the verbosity. A problem travels as text in _problem,
 * which ParseCommand prints as a usage message. A flag is stored with an empty value, so Has is
 * the way to ask for it, not Value.
 */
#include "VvsOptions.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "VvsOutput.h"
#include "VvsQuotedName.h"

namespace {

// What every command takes besides its own options ("--help" is handled on its own).
const VvsKnownOption kCommon[] = {{"quiet", false, 'q'}, {"verbose", false, 'v'}};

}  // namespace

bool VvsOptions::Parse(int argc, char** argv, int first,
                       std::initializer_list<VvsKnownOption> declared) {
  std::vector<VvsKnownOption> known(declared);
  known.insert(known.end(), std::begin(kCommon), std::end(kCommon));
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    // Only words of exactly two characters are letter options. Their value is stored under the
    // long name, so "-l" declared for "long" answers Has("long").
    if (!optionsEnded && word.size() == 2 && word[0] == '-' && word[1] != '-') {
      const VvsKnownOption* option = nullptr;
      // The last match wins, and the common options stand at the end, so a command cannot give 'q'
      // or 'v' another meaning. Options without a letter hold 0, which no argv word can contain.
      for (const VvsKnownOption& k : known) {
        if (k.letter == word[1]) option = &k;
      }
      if (option == nullptr) {
        _problem = "unknown option '" + word + "'";
        return false;
      }
      if (!option->takesValue) {
        _values[option->name] = "";
      } else if (i + 1 < argc) {
        // The next word is taken as it is, even when it starts with a dash. An option given twice
        // keeps its last value.
        _values[option->name] = argv[++i];
      } else {
        _problem = "option '" + word + "' needs a value";
        return false;
      }
      continue;
    }
    if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      _arguments.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first '=' separates: "--from=a=b" has it at position 6, which gives the name "from"
    // and the value "a=b".
    const std::size_t equals = word.find('=');
    const std::string name =
        word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const VvsKnownOption* option = nullptr;
    for (const VvsKnownOption& k : known) {
      if (name == k.name) option = &k;
    }
    // "help" is not among the known options, so it is accepted here, before the unknown-option
    // check; "--help=x" goes on to that check.
    if (name == "help" && equals == std::string::npos) {
      _values[name] = "";
      continue;
    }
    if (option == nullptr) {
      _problem = "unknown option '--" + name + "'";
      return false;
    }
    if (!option->takesValue) {
      if (equals != std::string::npos) {
        _problem = "option '--" + name + "' takes no value";
        return false;
      }
      _values[name] = "";
    } else if (equals != std::string::npos) {
      _values[name] = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      _values[name] = argv[++i];
    } else {
      _problem = "option '--" + name + "' needs a value";
      return false;
    }
  }
  return true;
}

std::string VvsOptions::Value(const std::string& name, const std::string& fallback) const {
  const auto found = _values.find(name);
  return found == _values.end() ? fallback : found->second;
}

bool VvsOptions::ParseCommand(int argc, char** argv, const char* command,
                              std::initializer_list<VvsKnownOption> known, void (*help)(),
                              int& exitCode) {
  // Parsing starts at 2, after the program name and the command word. A parse problem comes before
  // "--help", so a bad option next to it still gives the usage error.
  if (!Parse(argc, argv, 2, known)) {
    VvsOutput::Usage(command, _problem);
    exitCode = 2;
    return false;
  }
  if (Has("help")) {
    help();
    exitCode = 0;
    return false;
  }
  if (Has("quiet") && Has("verbose")) _problem = "-q and -v do not go together";
  // The result can be ignored because ReadList leaves its failure in _problem, which is tested
  // next.
  if (_problem.empty() && Has("from")) ReadList(Value("from"));
  if (!_problem.empty()) {
    VvsOutput::Usage(command, _problem);
    exitCode = 2;
    return false;
  }
  VvsOutput::SetVerbosity(Has("quiet")     ? VvsOutput::Verbosity::kQuiet
                          : Has("verbose") ? VvsOutput::Verbosity::kVerbose
                                           : VvsOutput::Verbosity::kNormal);
  return true;
}

bool VvsOptions::ReadList(const std::string& file) {
  std::ifstream opened;
  if (file != "-") {
    opened.open(file, std::ios::binary);
    if (!opened) {
      _problem = "--from " + file + ": cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
  }
  std::istream& in = file == "-" ? std::cin : opened;
  const std::string shown = file == "-" ? "standard input" : file;
  std::string line, name;
  // The number also counts the empty lines that are skipped, so a message names the line as an
  // editor shows it.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] != '"') {
      _arguments.push_back(std::move(line));
    } else if (VvsQuotedName::Unquote(line, name)) {
      _arguments.push_back(std::move(name));
    } else {
      _problem = "--from " + shown + ", line " + std::to_string(number) +
                 ": a quoted name that does not end with its closing quote or holds an "
                 "unknown escape";
      return false;
    }
  }
  // The loop ends at the end of input as well as on an error; bad() tells a failed read from a
  // normal end.
  if (in.bad()) {
    _problem = "--from " + shown + ": reading failed";
    return false;
  }
  return true;
}
