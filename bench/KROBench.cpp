// KROBench: the plug-in's upload, download and checksum verification timed beside the
// standard tools doing the same work, on the same generated data in the same folder.
// It calls the plug-in's interfaces in a child of its own, so it leaves out what a host
// program adds; scripts/bench-vvs.sh times vvs as a user runs it.
//
//   KROBench [--quick] [--files N] [--size BYTES] [--large BYTES] [--threads N] [--dir DIR]
//            [--only WORKLOAD]
//
// Two data sets (many small files; one large file) each go through three workloads; the
// large file also through a large-file check-in (staged and taken in by the store, on
// the file system of DIR: run it on one that clones, e.g. XFS, and on one that does not,
// see scripts/bench-largefile.sh). Every
// step runs in its own child process, so the peak memory printed is that step's, and its
// time includes a final sync. Exits with 1 when a step failed, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "KROBenchDataSet.h"
#include "KROBenchDownload.h"
#include "KROBenchLargeFile.h"
#include "KROBenchOptions.h"
#include "KROBenchStep.h"
#include "KROBenchSupport.h"
#include "KROBenchUpload.h"

namespace {

namespace fs = std::filesystem;
using namespace kro_bench;

// The table of one data set. store: the data folder (KRO_DATA_DIR) that the plain upload
// fills and the downloads read. The tools copy the data set's own files, never the
// store's folder (which also holds the records); the zipped download, which makes and
// extracts an archive, is set beside zip and unzip together, at zip's default level.
std::vector<Step> Steps(const DataSet& data, const fs::path& store, int threads) {
  using Work = std::function<bool(const fs::path&)>;
  const auto onStore = [store](Work work) -> Work {
    return [store, work](const fs::path& s) {
      ::setenv("KRO_DATA_DIR", store.c_str(), 1);
      return work(s);
    };
  };
  const std::string onThreads = std::to_string(threads) + " threads";
  return {
      {"upload", "cp -r", true,
       [&data](const fs::path& s) {
         return Run({"cp", "-r", data.folder.string(), s.string()});
       }},
      {"upload", "zip", true,
       [&data](const fs::path& s) {
         std::error_code error;
         fs::create_directories(s, error);
         return !error &&
                Run({"zip", "-q", "-r", (s / "data.zip").string(), "."}, data.folder.c_str());
       }},
      {"upload", "bulk send", false, onStore([&data](const fs::path&) { return Upload(data); })},
      {"upload", "bulk send, zipped", false,
       [&data](const fs::path& s) {
         ::setenv("KRO_DATA_DIR", s.c_str(), 1);
         ::setenv("KRO_ZUB_COMPRESS_CHECKIN", "true", 1);
         return Upload(data);
       }},
      {"download", "cp -r", true,
       [&data](const fs::path& s) {
         return Run({"cp", "-r", data.folder.string(), s.string()});
       }},
      {"download", "zip + unzip", true,
       [&data](const fs::path& s) {
         const fs::path zip = s.string() + ".zip";
         const bool ok = Run({"zip", "-q", "-r", zip.string(), "."}, data.folder.c_str()) &&
                         Run({"unzip", "-q", zip.string(), "-d", s.string()});
         std::error_code ignored;
         fs::remove(zip, ignored);
         return ok;
       }},
      {"download", "bulk copy", false,
       onStore([&data](const fs::path& s) { return Copy(data, s); })},
      {"download", "bulk copy, zipped", false, onStore([&data](const fs::path& s) {
         ::setenv("KRO_ZUB_COMPRESS_CHECKOUT", "true", 1);
         return Copy(data, s);
       })},
      {"download", onThreads, false, onStore([&data, threads](const fs::path& s) {
         return CheckoutMT(data, s, false, threads);
       })},
      {"download", onThreads + ", zipped", false,
       onStore([&data, threads](const fs::path& s) { return CheckoutMT(data, s, true, threads); })},
      {"checksums", "md5sum", true,
       [&data](const fs::path&) {
         return RunOnFiles({"md5sum", "--"}, data.files);
       }},
      {"checksums", "bulk copy, MD5 checked", false,
       onStore([&data](const fs::path& s) { return Copy(data, s, true); })},
      {"checksums", "bulk copy, unchecked", false,
       onStore([&data](const fs::path& s) { return Copy(data, s, false); })},
  };
}

// The large-file check-in beside copying the file (--reflink=never: cp clones where it
// can, which would make the copy a clone too), cloning it where DIR can, and md5sum,
// since the store computes the MD5 of what it takes in.
std::vector<Step> LargeFileSteps(const DataSet& data, bool clones) {
  const std::string file = data.files.front().string();
  std::vector<Step> steps{
      {"large-file-checkin", "cp --reflink=never", true, [file](const fs::path& s) {
         return Run({"cp", "--reflink=never", file, s.string()});
       }}};
  if (clones) {
    steps.push_back({"large-file-checkin", "cp --reflink=always", true, [file](const fs::path& s) {
                       return Run({"cp", "--reflink=always", file, s.string()});
                     }});
  }
  steps.push_back({"large-file-checkin", "md5sum", true, [&data](const fs::path&) {
                     return RunOnFiles({"md5sum", "--"}, data.files);
                   }});
  steps.push_back({"large-file-checkin", "large-file check-in", false,
                   [&data](const fs::path& s) { return CheckinLargeFile(data, s); }});
  return steps;
}

// Runs the steps in order and prints a line for each, the plug-in's with their ratios to
// the tools of their workload (which come first); false when a step failed.
bool RunSteps(const std::vector<Step>& steps, const DataSet& data, const fs::path& scratch) {
  const double files = static_cast<double>(data.files.size());
  const double mb = static_cast<double>(data.bytes) / 1e6;
  std::printf("\n%s: %zu file%s, %.1f MB\n", data.name.c_str(), data.files.size(),
              data.files.size() == 1 ? "" : "s", mb);
  bool ok = true;
  std::string workload;
  std::vector<std::pair<const Step*, Figures>> tools;
  for (const Step& step : steps) {
    if (step.workload != workload) {
      workload = step.workload;
      tools.clear();
      std::printf(" %s\n", workload.c_str());
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    ::sync();  // what earlier steps left unwritten is not this step's to write
    const Figures f = InChild([&] { return step.work(scratch); });
    fs::remove_all(scratch, ignored);
    std::string ratios;
    if (step.tool) {
      tools.emplace_back(&step, f);
    } else {
      for (const auto& [tool, theirs] : tools) {
        if (!f.ok || !theirs.ok || theirs.seconds <= 0) continue;
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "  %5.2f x %s", f.seconds / theirs.seconds,
                      tool->name.c_str());
        ratios += ratio;
      }
    }
    std::printf("  %-24s %8.3f s %9.1f files/s %8.1f MB/s  peak %8ld KiB%s%s\n", step.name.c_str(),
                f.seconds, files / f.seconds, mb / f.seconds, f.peakKiB, ratios.c_str(),
                f.ok ? "" : "  FAILED");
    std::fflush(stdout);  // a long run shows each line as it comes
    ok = f.ok && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(Options::kUsage, stdout);
    return 0;
  }
  if (!o.Parse(argc, argv)) return 2;
  // A folder of its own, so that nothing already in DIR is touched or removed.
  std::string folder = (o.dir / "kro-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "KROBench: cannot make a working folder in %s\n", o.dir.c_str());
    return 1;
  }
  const fs::path dir = folder;
  std::error_code ignored;
  fs::create_directories(dir / "settings", ignored);
  fs::create_directories(dir / "temp", ignored);
  ::setenv("KRO_SETTINGS_DIR", (dir / "settings").c_str(), 1);
  ::setenv("KROTemp", (dir / "temp").c_str(), 1);
  ::setenv("TMPDIR", (dir / "temp").c_str(), 1);

  std::mt19937_64 rng(42);
  DataSet small, large;
  const bool smallNeeded = o.only != "large-file-checkin";
  if ((smallNeeded && !small.Generate("small-files", dir / "small", "f", static_cast<long>(o.files),
                                      o.size, rng)) ||
      !large.Generate("one-large-file", dir / "large", "large", 1, o.large, rng)) {
    std::fprintf(stderr, "KROBench: could not write the test data in %s\n", dir.c_str());
    fs::remove_all(dir, ignored);
    return 1;
  }

  const bool clones = CanClone(dir);
  std::printf(
      "KROBench in %s: %lld files of %lld bytes and one file of %lld bytes,\n"
      "checkout on %lld threads.\n"
      "Each step runs in its own process and its time ends with sync; peak = the step's peak\n"
      "resident memory (the tool's, for a tool); MB = 10^6 bytes; the data is in the page cache.\n"
      "Ratio = our time / the tool's time (below 1: we are faster), against the tools of the\n"
      "same workload: upload: cp -r of the files, zip -q -r of them; download: cp -r of the\n"
      "files, zip -q -r of them then unzip -q; checksums: md5sum of the files; large-file-checkin\n"
      "(the large file only): cp --reflink=never of the file (a copy), cp --reflink=always\n"
      "where DIR can clone files, md5sum of it. Files in DIR can%s be cloned. The plug-in is "
      "called in-process, without\n"
      "a host program's work: scripts/bench-vvs.sh times vvs as a user runs it.\n",
      dir.c_str(), o.files, o.size, o.large, o.threads, clones ? "" : "not");
  bool ok = true;
  for (DataSet* data : {&small, &large}) {
    if (data->files.empty()) continue;
    const fs::path store = dir / ("store-" + data->name);
    std::vector<Step> steps = Steps(*data, store, static_cast<int>(o.threads));
    if (data == &large) {
      for (Step& step : LargeFileSteps(*data, clones)) steps.push_back(std::move(step));
    }
    std::erase_if(steps,
                  [&o](const Step& step) { return !o.only.empty() && step.workload != o.only; });
    ok = RunSteps(steps, *data, dir / "scratch") && ok;
  }
  fs::remove_all(dir, ignored);
  return ok ? 0 : 1;
}
