// What `vvs verify --json` said of each document, for the verify tests.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

// Vault path -> status, from the JSON lines of `vvs verify --json` (also with --orphans).
inline std::map<std::string, std::string> VerifyStatuses(const std::string& out) {
  std::map<std::string, std::string> statuses;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json row = nlohmann::json::parse(line);
    statuses[row["path"]] = row["status"];
  }
  return statuses;
}
