// Upload benchmark: many small files and one large file sent to a local store through
// the plug-in's bulk send, beside `cp -r` of the same data on the same disk.
//
//   KROUploadBench [--dir DIR] [--files N] [--size BYTES] [--large BYTES]
//
// Each phase runs in its own child process, so the peak memory printed is that phase's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path dir = fs::temp_directory_path() / "kro-upload-bench";
  long files = 10000;
  long size = 16 * 1024;
  long long large = 1024LL * 1024 * 1024;
};

struct Figures {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

void WriteFile(const fs::path& path, long long bytes, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(1 << 17);
  for (long long left = bytes; left > 0;) {
    for (auto& v : chunk) v = rng();
    const long long n = std::min<long long>(left, static_cast<long long>(chunk.size() * 8));
    out.write(reinterpret_cast<const char*>(chunk.data()), n);
    left -= n;
  }
}

std::string PhysOid(long i) {
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%016lX%016lX", 0x4B524FB0000000L + i, i * 2654435761L);
  return buffer;
}

// Runs work in a child process and reports its time and peak resident memory.
Figures InChild(const std::function<bool()>& work) {
  Figures f;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return f;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = work();
    Figures mine;
    mine.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    mine.peakKiB = usage.ru_maxrss;
    mine.ok = ok;
    if (::write(pipefd[1], &mine, sizeof mine) != sizeof mine) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  if (pid > 0 && ::read(pipefd[0], &f, sizeof f) != sizeof f) f = Figures{};
  ::close(pipefd[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return f;
}

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Uploads every file of source in one bulk send to the embedded local store.
bool Upload(const fs::path& source) {
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) return false;
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  if (FAILED(KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSMassiveSendExtFactory,
                                              reinterpret_cast<void**>(factory.Put())))) {
    return false;
  }
  std::vector<KROVVSUrl> from, to;
  long i = 0;
  for (const auto& entry : fs::directory_iterator(source)) {
    from.push_back(KROVVSUrl::FromFilePath(KROUnicodeString(entry.path().string())));
    to.emplace_back("zub", "",
                    KROUnicodeString("(" + PhysOid(i++) + ")SDv1(bin,'" +
                                     entry.path().filename().string() + "',1,1,'k','m')"));
  }
  KROListPtrKROVVSUrl fromList, toList;
  for (std::size_t k = 0; k < from.size(); ++k) {
    fromList.Append(&from[k]);
    toList.Append(&to[k]);
  }
  KROVVSTransaction transaction;
  KROIVVSMassiveSend* send = nullptr;
  if (FAILED(factory->CreateSend(send, &transaction)) || !send) return false;
  const HRESULT hr = send->Send(fromList, toList, nullptr, KROIVVSMassiveSend::ContinueOnError);
  send->Release();
  return SUCCEEDED(hr);
}

void Report(const char* what, long files, long long bytes, const Figures& ours, const Figures& cp) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-22s %8ld files %10.1f MB\n", what, files, mb);
  std::printf("  %-18s %9.3f s %10.0f files/s %9.1f MB/s  peak %7ld KiB %s\n", "bulk send",
              ours.seconds, files / ours.seconds, mb / ours.seconds, ours.peakKiB,
              ours.ok ? "" : "FAILED");
  std::printf("  %-18s %9.3f s %10.0f files/s %9.1f MB/s  peak %7ld KiB %s\n", "cp -r", cp.seconds,
              files / cp.seconds, mb / cp.seconds, cp.peakKiB, cp.ok ? "" : "FAILED");
  std::printf("  %-18s %9.2f x the time of cp -r\n", "ratio", ours.seconds / cp.seconds);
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
