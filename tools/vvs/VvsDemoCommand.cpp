/*
 * Builds a throwaway workspace, points the environment at it, then drives a fixed sequence of
 * uploads and downloads through one host. The MD5 sums of the generated samples, keyed by file
 * name, are the reference for every transfer, and each upload hands the URLs of its stored streams
 * to the downloads after it. Each step leaves a row of figures, whether it worked or not, and the
 * exit code is 0 only when all rows are ok. Configure has to run before the host is opened,
 * because the settings travel through environment variables.
 */
#include "VvsDemoCommand.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "VvsAuditTotals.h"
#include "VvsDownload.h"
#include "VvsExitCode.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsSampleDocuments.h"
#include "VvsScratchFolder.h"
#include "VvsUpload.h"

namespace fs = std::filesystem;

namespace {

// 64 << 20 is 67,108,864 bytes. The help text quotes this size as 64 MiB, so the two change
// together.
constexpr std::uint64_t kLargeFileSize = 64ull << 20;

// One row of the summary. ok starts false and is set only at the end of a step, so a step that
// returns early counts as failed.
struct StepFigures {
  std::string name;
  int files = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
  int verified = 0;
  bool ok = false;
};

// The workspace's settings, set before the plug-in reads any of them.
void Configure(const fs::path& workspace) {
  // The last argument of setenv makes the workspace's value replace one inherited from the shell.
  const auto set = [](const char* name, const fs::path& value) {
    ::setenv(name, value.c_str(), 1);
  };
  for (const char* dir : {"settings", "data", "temp", "large/work", "large/staging"})
    fs::create_directories(workspace / dir);
  set("KRO_SETTINGS_DIR", workspace / "settings");
  set("KRO_DATA_DIR", workspace / "data");
  set("KROTemp", workspace / "temp");
  set("KRO_AUDIT_LOG", workspace / "audit.log");
  set("KRO_ERROR_LOG", workspace / "errors.log");
  // Both names get the same folder, so the root is the same whichever of them is read.
  for (const char* name : {"UnixLFRootWorkingDir", "WindowsLFRootWorkingDir"})
    set(name, workspace / "large/work");
  for (const char* name : {"UnixLFRootStagingDir", "WindowsLFRootStagingDir"})
    set(name, workspace / "large/staging");
  ::setenv("LFServerType", "1", 1);
  // Values inherited from the shell would change what the steps measure: a leftover
  // KRO_ZUB_COMPRESS_CHECKOUT, for example, could turn the plain download into a compressed one.
  for (const char* name : {"KRO_CONNECTION_STRING1", "KRO_CONNECTION_STRING2",
                           "KRO_ZUB_COMPRESS_CHECKIN", "KRO_ZUB_COMPRESS_CHECKOUT", "PCSNOFWRITE"})
    ::unsetenv(name);
}

// Runs the steps in order and gathers their figures. The host is borrowed and must outlive this
// object.
class Demo {
 public:
  Demo(VvsHost& host, const fs::path& workspace) : _host(host), _workspace(workspace) {}

  bool Run() {
    std::string error;
    std::vector<VvsSampleFile> documents;
    VvsSampleFile large;
    // The large sample is written straight into large/work, the folder that Configure named as the
    // large-file working root.
    if (!VvsSampleDocuments::WriteDocuments(_workspace / "documents", documents, error) ||
        !VvsSampleDocuments::WriteLarge(_workspace / "large/work/scan-archive.bin", kLargeFileSize,
                                        large, error)) {
      VvsOutput::Error(_workspace.string(), error, "choose another --dir");
      return false;
    }
    // The key is the bare file name without its folder, so a name may occur only once across the
    // documents and the large file; a second one would overwrite the first sum.
    for (const VvsSampleFile& f : documents) _expected[f.path.filename().string()] = f.md5;
    _expected[large.path.filename().string()] = large.md5;

    std::vector<std::string> urls, largeUrls;
    // This step fills urls, which the three document downloads below read, so it has to come
    // first.
    Upload("upload in a transaction", documents, false, true, urls);
    VvsDownloadOptions plain, compressed, threaded;
    compressed.compress = true;
    // A thread count above 0 makes VvsDownload::Run take the threaded checkout instead of the
    // host's copy.
    threaded.threads = 4;
    Download("download plain", urls, "down/plain", plain);
    Download("download compressed", urls, "down/compressed", compressed);
    Download("download on 4 threads", urls, "down/threads", threaded);
    Upload("large file up (staged)", {large}, true, false, largeUrls);
    VvsDownloadOptions largeOptions;
    largeOptions.large = true;
    // The target lies inside large/work because VvsDownload::Prepare refuses a large download into
    // a folder outside the working root.
    Download("large file down (staged)", largeUrls, "large/work/down", largeOptions);
    Print();
    return AllOk();
  }

 private:
  // Times work as a whole: preparing the items counts, and for downloads so does the check and
  // placing of the files, so the MB/s printed later is not the bare transfer rate. The returned
  // reference is valid only until the next step is added to the vector.
  template <typename Work>
  StepFigures& Timed(const std::string& name, Work work) {
    const auto started = std::chrono::steady_clock::now();
    StepFigures step;
    step.name = name;
    work(step);
    step.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return _steps.emplace_back(step);
  }

  void Upload(const std::string& name, const std::vector<VvsSampleFile>& files, bool large,
              bool inTransaction, std::vector<std::string>& urls) {
    Timed(name, [&](StepFigures& step) {
      std::vector<VvsUploadItem> items;
      std::vector<std::string> paths;
      for (const VvsSampleFile& f : files) paths.push_back(f.path.string());
      VvsPutSources sources;
      std::string error;
      VvsProblems problems;
      if (!sources.Collect(paths, false, error, problems)) {
        if (!error.empty()) problems.emplace_back(name, error);
        for (const auto& [subject, message] : problems) VvsOutput::Error(subject, message);
        return;
      }
      for (const VvsPutFile& file : sources.Files()) {
        VvsUploadItem item;
        // One file that cannot be prepared ends the step before anything is sent, with ok still
        // false.
        if (!VvsUpload::Prepare(file, large, item, error)) {
          VvsOutput::Error(file.given, error);
          return;
        }
        items.push_back(std::move(item));
      }
      VvsProgress progress(name.substr(0, 8), false);
      VvsUpload upload;
      const HRESULT hr = upload.Run(_host, items, inTransaction, progress);
      for (const VvsUploadItem& item : items) {
        // Files and bytes are counted before the check for failure, so the row shows what was
        // attempted, and a file that was not stored leaves verified below files.
        ++step.files;
        step.bytes += item.size;
        if (!item.stored) {
          VvsOutput::Error(item.given, item.error);
          continue;
        }
        // The sum from the upload is compared with the one from the sample generator. The URL is
        // kept even if they differ, so the stream is still downloaded and checked again.
        if (item.stream.md5 == _expected[item.path.filename().string()]) ++step.verified;
        urls.push_back(item.target.ToUnicodeString().str());
      }
      step.ok = SUCCEEDED(hr) && step.verified == step.files;
    });
  }

  // The options are taken by value because the folder is filled in here for this step alone.
  void Download(const std::string& name, const std::vector<std::string>& urls,
                const std::string& folder, VvsDownloadOptions options) {
    options.folder = _workspace / folder;
    Timed(name, [&](StepFigures& step) {
      std::vector<VvsDownloadItem> items;
      VvsProblems problems;
      std::string usage;
      if (!VvsDownload::Prepare(urls, options, items, problems, usage)) {
        for (const auto& [subject, message] : problems) VvsOutput::Error(subject, message);
        if (!usage.empty()) VvsOutput::Error(name, usage);
        return;
      }
      VvsProgress progress(name.substr(0, 8), false);
      const HRESULT hr = VvsDownload::Run(_host, items, options, progress);
      for (const VvsDownloadItem& item : items) {
        ++step.files;
        step.bytes += item.size;
        if (!item.arrived) {
          VvsOutput::Error(item.given, item.error);
          continue;
        }
        // VvsDownload::Run sets the MD5 either from reading the staged file or, when the client
        // itself compared the bytes, from the store's record.
        if (item.md5 == _expected[item.name]) ++step.verified;
      }
      step.ok = SUCCEEDED(hr) && step.verified == step.files;
    });
  }

  bool AllOk() const {
    for (const StepFigures& step : _steps) {
      if (!step.ok) return false;
    }
    return true;
  }

  void Print() const {
    std::FILE* out = VvsOutput::Results();
    std::fprintf(out, "%-26s %6s %12s %9s %9s  %s\n", "step", "files", "bytes", "time", "MB/s",
                 "MD5 verified");
    int verified = 0, files = 0;
    for (const StepFigures& s : _steps) {
      // Throughput is in decimal megabytes: 67,108,864 bytes in 0.5 s print as 134.2. A time of
      // zero prints 0.0 rather than dividing by it.
      std::fprintf(out, "%-26s %6d %12llu %7.3f s %9.1f  %d/%d%s\n", s.name.c_str(), s.files,
                   static_cast<unsigned long long>(s.bytes), s.seconds,
                   s.seconds > 0 ? static_cast<double>(s.bytes) / 1e6 / s.seconds : 0.0, s.verified,
                   s.files, s.ok ? "" : "  FAILED");
      verified += s.verified;
      files += s.files;
    }
    // The log is read after the last step, from the path that Configure put into KRO_AUDIT_LOG.
    const VvsAuditTotals audit(_workspace / "audit.log");
    std::fprintf(out, "\naudit records: %d (", audit.records);
    const char* separator = "";
    for (const auto& [event, count] : audit.events) {
      std::fprintf(out, "%s%s %d", separator, event.c_str(), count);
      separator = ", ";
    }
    std::fprintf(out,
                 "); streams uploaded %llu, downloaded %llu; bytes sent to ordinary stores %llu, "
                 "zip archive bytes received %llu\n",
                 static_cast<unsigned long long>(audit.uploadedStreams),
                 static_cast<unsigned long long>(audit.downloadedStreams),
                 static_cast<unsigned long long>(audit.writtenBytes),
                 static_cast<unsigned long long>(audit.readBytes));
    // The verdict comes from the steps, not from the two counts: a step that fails while preparing
    // adds 0 of 0, so the counts can agree on a line that says FAILED.
    std::fprintf(out, "%s: %d of %d transfers verified by MD5\n", AllOk() ? "OK" : "FAILED",
                 verified, files);
  }

  VvsHost& _host;
  const fs::path _workspace;
  std::map<std::string, std::string> _expected;  // file name -> MD5
  std::vector<StepFigures> _steps;
};

}  // namespace

// The 181 files and the 64 MiB are plain text here and have to be kept in step with the sample
// generator and kLargeFileSize.
void VvsDemoCommand::Help() {
  std::fputs(
      "usage: vvs demo [--dir DIR] [--keep] [-q | -v]\n"
      "\n"
      "Runs the module's main job on a throwaway workspace, with no configuration: the\n"
      "embedded local stores and large-file roots inside the workspace. It uploads a\n"
      "sample document set (181 files) inside a transaction, downloads it back plain,\n"
      "compressed and on 4 threads, moves a 64 MiB file through the large-file staging\n"
      "roots both ways, verifies every byte by MD5 and prints a summary and the audit\n"
      "log's totals.\n"
      "\n"
      "  --dir DIR   make the workspace under DIR (default $TMPDIR, else /tmp)\n"
      "  --keep      keep the workspace (its path is printed)\n" VVS_COMMON_HELP(
          "a step was not verified"),
      VvsOutput::Results());
}

int VvsDemoCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "demo", {{"dir", true}, {"keep", false}}, &Help, exitCode))
    return exitCode;
  if (!options.Arguments().empty()) {
    VvsOutput::Usage("demo", "demo takes no arguments");
    return 2;
  }
  // Declared before the host and the demo, so it is destroyed after them and the folder outlives
  // everything that uses it.
  VvsScratchFolder workspace;
  if (!workspace.Create(options.Value("dir"), "vvs-demo-",
                        options.Has("keep") ? VvsScratchFolder::Lifetime::kKept
                                            : VvsScratchFolder::Lifetime::kTemporary)) {
    VvsOutput::Error(options.Value("dir", "$TMPDIR"), "cannot make a workspace here",
                     "choose another --dir");
    return 1;
  }
  // Has to stay ahead of opening the host below, or the host would see the caller's environment
  // instead of the workspace.
  Configure(workspace.Path());
  std::fprintf(VvsOutput::Results(), "workspace %s%s\n\n", workspace.Path().c_str(),
               options.Has("keep") ? " (kept)" : " (removed at the end)");

  VvsHost host;
  if (!host.OpenOrReport()) return host.FailureExitCode();
  Demo demo(host, workspace.Path());
  return demo.Run() ? 0 : 1;
}
