// Helpers of the first-use scenarios: captured audit records and trace lines, and local
// source files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "KROOmxArray.h"
#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSUrl.h"

namespace first_use {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "operation" of every audit record written while the object lives.
class AuditOperations {
 public:
  AuditOperations() : _env("KRO_AUDIT_LOG", (_dir.path() / "audit.log").string()) {}
  std::vector<std::string> Operations() const {
    std::vector<std::string> operations;
    std::istringstream lines(ReadText(_dir.path() / "audit.log"));
    for (std::string line; std::getline(lines, line);)
      operations.push_back(nlohmann::json::parse(line).at("operation").get<std::string>());
    return operations;
  }

 private:
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _env;
};

// The module's trace channel, sent to a file.
class TraceCapture {
 public:
  TraceCapture()
      : _trace("KRO_TRACE", std::string("PLMxVVS")),
        _file("KRO_TRACE_FILE", (_dir.path() / "trace.log").string()) {
    KROTrace::ReloadSettings();
  }
  ~TraceCapture() { KROTrace::ReloadSettings(); }
  std::string Text() const { return ReadText(_dir.path() / "trace.log"); }

 private:
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _trace;
  kro_test::ScopedEnv _file;
};

// Readable local files and their file URLs.
class LocalFiles {
 public:
  explicit LocalFiles(int count) {
    for (int k = 1; k <= count; ++k) {
      const std::filesystem::path path = _dir.path() / ("f" + std::to_string(k));
      std::ofstream(path) << "content " << k;
      _urls.Append(KROVVSUrl::FromFilePath(path.string()));
      _targets.Append(KROVVSUrl("zub", "", KROUnicodeString("(" + std::to_string(k) + ")")));
    }
  }
  const KROOmxArray<KROVVSUrl>& Urls() const { return _urls; }
  const KROOmxArray<KROVVSUrl>& Targets() const { return _targets; }

 private:
  kro_test::TempDir _dir;
  KROOmxArray<KROVVSUrl> _urls;
  KROOmxArray<KROVVSUrl> _targets;
};

}  // namespace first_use
