// VvsWorkspace: a fresh, private world for one run of the host program.
//
// Every test gets its own settings folder (empty, so the program uses the two embedded
// stores), data folder, large-file working and staging roots, audit log, error log and
// module and system temporary folders, all under one temporary directory removed at the
// end. The
// program sees exactly these settings plus PATH and HOME (and the sanitizers' options
// when the test program itself runs with them), so nothing of the user's leaks in.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "VvsListing.h"
#include "VvsRun.h"

class VvsWorkspace {
 public:
  enum class LargeFileRoots { kConfigured, kMissing };

  explicit VvsWorkspace(LargeFileRoots roots = LargeFileRoots::kConfigured) : _roots(roots) {
    for (const auto& folder : {Settings(), DataDir(), WorkingRoot(), StagingRoot(), Temporary(),
                               SystemTemporary(), Input()})
      std::filesystem::create_directories(folder);
  }

  const std::filesystem::path& Root() const { return _dir.path(); }
  std::filesystem::path Settings() const { return Root() / "settings"; }
  std::filesystem::path DataDir() const { return Root() / "data"; }
  std::filesystem::path WorkingRoot() const { return Root() / "lf" / "work"; }
  std::filesystem::path StagingRoot() const { return Root() / "lf" / "staging"; }
  std::filesystem::path Temporary() const { return Root() / "tmp"; }
  // The program's system temporary folder ($TMPDIR).
  std::filesystem::path SystemTemporary() const { return Root() / "systmp"; }
  std::filesystem::path AuditLog() const { return Root() / "audit.log"; }
  std::filesystem::path ErrorLog() const { return Root() / "error.log"; }
  // The folder the program runs in unless a test says otherwise; input files live here.
  std::filesystem::path Input() const { return Root() / "in"; }

  // Writes bytes to path (relative paths are taken under Input()), creating its folders.
  std::filesystem::path Write(const std::filesystem::path& path, const std::string& bytes) const {
    const std::filesystem::path target = path.is_absolute() ? path : Input() / path;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    return target;
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {
        "KRO_SETTINGS_DIR=" + Settings().string(), "KRO_DATA_DIR=" + DataDir().string(),
        "KRO_AUDIT_LOG=" + AuditLog().string(),    "KRO_ERROR_LOG=" + ErrorLog().string(),
        "KROTemp=" + Temporary().string(),         "TMPDIR=" + SystemTemporary().string(),
    };
    if (_roots == LargeFileRoots::kConfigured) {
      env.push_back("UnixLFRootWorkingDir=" + WorkingRoot().string());
      env.push_back("WindowsLFRootWorkingDir=" + WorkingRoot().string());
      env.push_back("UnixLFRootStagingDir=" + StagingRoot().string());
      env.push_back("WindowsLFRootStagingDir=" + StagingRoot().string());
      env.push_back("LFServerType=1");
    }
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = ::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
  }

  // Runs vvs with the arguments in workingDirectory (default Input()).
  VvsRun::Result Vvs(const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingDirectory = {}) {
    return _run.Run(VVS_PROGRAM, arguments, Environment(),
                    workingDirectory.empty() ? Input() : workingDirectory);
  }

  // Runs vvs with the arguments in Input(), with input as its standard input (a pipe).
  VvsRun::Result VvsWithInput(const std::vector<std::string>& arguments, const std::string& input) {
    return _run.RunWithInput(VVS_PROGRAM, arguments, Environment(), Input(), input);
  }

  // Starts vvs in Input() without waiting; Finish waits for it.
  VvsRun::Running Start(const std::vector<std::string>& arguments, VvsRun::Output output,
                        VvsRun::Input input = VvsRun::Input::kNull) {
    return _run.Start(VVS_PROGRAM, arguments, Environment(), Input(), output, input);
  }
  VvsRun::Result Finish(VvsRun::Running& running) { return _run.Finish(running); }

  // Stores the files (named as the program should see them) with one `vvs put` and
  // returns their URLs in the same order; empty, with a test failure, when that fails.
  std::vector<std::string> Store(const std::vector<std::string>& files,
                                 const std::vector<std::string>& flags = {}) {
    std::vector<std::string> arguments{"put"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    arguments.insert(arguments.end(), files.begin(), files.end());
    const VvsRun::Result put = Vvs(arguments);
    const VvsListing listing = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
    std::vector<std::string> urls;
    for (const std::string& file : files) {
      for (const VvsListing::Row& row : listing.rows)
        if (row.file == file) urls.push_back(row.url);
    }
    if (put.exitCode != 0 || !listing.problem.empty() || urls.size() != files.size()) {
      ADD_FAILURE() << "vvs put did not store the files: exit " << put.exitCode << ", "
                    << listing.problem << "\n"
                    << put.err;
      return {};
    }
    return urls;
  }

 private:
  kro_test::TempDir _dir;
  LargeFileRoots _roots;
  VvsRun _run{_dir.path() / "capture"};
};
