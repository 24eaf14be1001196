// Helpers for the large-file tests: an isolated settings environment and a capture of
// the provider's trace channel.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "KROTrace.h"

namespace lf_test {

// The five environment variables the large-file settings look at.
inline const char* const kLargeFileVariables[] = {"UnixLFRootWorkingDir", "WindowsLFRootWorkingDir",
                                                  "UnixLFRootStagingDir", "WindowsLFRootStagingDir",
                                                  "LFServerType"};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the settings service at an empty directory of its own and unsets the five
// large-file variables, so that a test sees only what it sets; all is restored at the
// end of the scope.
class SettingsSandbox {
 public:
  SettingsSandbox() {
    Set("KRO_SETTINGS_DIR", _dir.str());
    for (const char* name : kLargeFileVariables) Set(name, std::nullopt);
  }
  ~SettingsSandbox() {
    while (!_env.empty()) _env.pop_back();  // newest first, so each restores the one before
  }
  SettingsSandbox(const SettingsSandbox&) = delete;
  SettingsSandbox& operator=(const SettingsSandbox&) = delete;

  void Set(const char* name, std::optional<std::string> value) {
    _env.push_back(std::make_unique<kro_test::ScopedEnv>(name, std::move(value)));
  }
  // Writes the repository "LargeFile" as the settings service stores it.
  void WriteRepository(const std::string& json) const {
    std::ofstream(_dir.path() / "LargeFile.json", std::ios::binary | std::ios::trunc) << json;
  }
  void RemoveRepository() const { std::filesystem::remove(_dir.path() / "LargeFile.json"); }

 private:
  kro_test::TempDir _dir;
  std::vector<std::unique_ptr<kro_test::ScopedEnv>> _env;
};

// Turns every trace channel on, into a file of its own, for the scope.
class TraceCapture {
 public:
  TraceCapture()
      : _file(_dir.path() / "trace.log"),
        _channels("KRO_TRACE", "all"),
        _target("KRO_TRACE_FILE", _file.string()) {
    KROTrace::ReloadSettings();
  }
  // The environment is restored after this, and the channels read it again on next use.
  ~TraceCapture() { KROTrace::ReloadSettings(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string Text() const { return ReadWholeFile(_file); }

 private:
  kro_test::TempDir _dir;
  std::filesystem::path _file;
  kro_test::ScopedEnv _channels;
  kro_test::ScopedEnv _target;
};

// Names table cases after their "name" field.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// A repository with all five keys (with their trailing blank) and a Unix server.
inline const char* const kExampleRepository = R"({
  "UnixWorkingDirectory ": "/data/lf/work",
  "UnixStagingDirectory ": "/data/lf/stage",
  "WindowsWorkingDirectory ": "L:\\lf\\work",
  "WindowsStagingDirectory ": "L:\\lf\\stage",
  "LFServerType ": 1
})";

}  // namespace lf_test
