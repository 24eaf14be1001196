#include "VvsOptions.h"

#include "VvsOutput.h"

bool VvsOptions::Parse(int argc, char** argv, int first,
                       std::initializer_list<VvsKnownOption> known) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    if (!optionsEnded && word.size() == 2 && word[0] == '-' && word[1] != '-') {
      const VvsKnownOption* option = nullptr;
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
    const std::size_t equals = word.find('=');
    const std::string name =
        word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const VvsKnownOption* option = nullptr;
    for (const VvsKnownOption& k : known) {
      if (name == k.name) option = &k;
    }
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
  return true;
}
