// Upload benchmark: many small files and one large file sent to a local store through
// the plug-in's bulk send, beside `cp -r` of the same data on the same disk.
//
//   KROUploadBench [--dir DIR] [--files N] [--size BYTES] [--large BYTES]
//
// Each phase runs in its own child process, so the peak memory printed is that phase's.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KROBenchSupport.h"
#include "KROBenchUpload.h"

namespace {

namespace fs = std::filesystem;
using kro_bench::Figures;
using kro_bench::InChild;
using kro_bench::Run;
using kro_bench::WriteFile;

struct Options {
  fs::path dir = fs::temp_directory_path() / "kro-upload-bench";
  long files = 10000;
  long size = 16 * 1024;
  long long large = 1024LL * 1024 * 1024;
};

// Uploads every file of source in one bulk send to the embedded local store.
bool Upload(const fs::path& source) {
  std::vector<KROVVSUrl> vault;
  return kro_bench::UploadDirectory(source, vault);
}

void Report(const char* what, long files, long long bytes, const Figures& ours, const Figures& cp) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-22s %8ld files %10.1f MB\n", what, files, mb);
  kro_bench::Line("bulk send", files, mb, ours);
  kro_bench::Line("cp -r", files, mb, cp);
  std::printf("  %-22s %9.2f x the time of cp -r\n", "ratio", ours.seconds / cp.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--dir") o.dir = argv[i + 1];
    else if (k == "--files") o.files = std::atol(argv[i + 1]);
    else if (k == "--size") o.size = std::atol(argv[i + 1]);
    else if (k == "--large") o.large = std::atoll(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: KROUploadBench [--dir DIR] [--files N] [--size BYTES] [--large BYTES]\n");
      return 2;
    }
  }
  fs::remove_all(o.dir);
  const fs::path small = o.dir / "small", large = o.dir / "large";
  fs::create_directories(small);
  fs::create_directories(large);
  fs::create_directories(o.dir / "settings");
  ::setenv("KRO_SETTINGS_DIR", (o.dir / "settings").c_str(), 1);

  std::mt19937_64 rng(42);
  for (long i = 0; i < o.files; ++i) WriteFile(small / ("f" + std::to_string(i) + ".bin"), o.size, rng);
  WriteFile(large / "large.bin", o.large, rng);
  ::sync();

  auto phase = [&](const char* what, const fs::path& src, long files, long long bytes) {
    ::setenv("KRO_DATA_DIR", (o.dir / (std::string("data-") + what)).c_str(), 1);
    const Figures ours = InChild([&] { return Upload(src); });
    const fs::path copy = o.dir / (std::string("cp-") + what);
    const Figures cp = InChild([&] { return Run({"cp", "-r", src.string(), copy.string()}) && (::sync(), true); });
    Report(what, files, bytes, ours, cp);
  };
  std::printf("upload benchmark in %s\n", o.dir.c_str());
  phase("small-files", small, o.files, static_cast<long long>(o.files) * o.size);
  phase("one-large-file", large, 1, o.large);
  fs::remove_all(o.dir);
  return 0;
}
