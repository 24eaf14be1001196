// KROS3EnvFile: reads the s3.env file scripts/ceph-s3.sh writes ("export NAME=VALUE"
// lines, a value possibly in single quotes) into a map, for the S3 tests and benchmarks.
// Header only, without the test framework, so that a benchmark program can include it.
#pragma once

#include <fstream>
#include <map>
#include <string>

namespace kro_test {

// The variables of the file at path; empty when it cannot be read.
inline std::map<std::string, std::string> ReadS3Env(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
      value = value.substr(1, value.size() - 2);
    }
    values[line.substr(0, equals)] = value;
  }
  return values;
}

}  // namespace kro_test
