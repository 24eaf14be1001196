// What the benchmark programs share: test data, child processes with their own peak
// memory, the standard tools, and the report lines.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace kro_bench {

namespace fs = std::filesystem;

struct Figures {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

inline void WriteFile(const fs::path& path, long long bytes, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(1 << 17);
  for (long long left = bytes; left > 0;) {
    for (auto& v : chunk) v = rng();
    const long long n = std::min<long long>(left, static_cast<long long>(chunk.size() * 8));
    out.write(reinterpret_cast<const char*>(chunk.data()), n);
    left -= n;
  }
}

// A physOID of 32 hex digits, distinct for every i.
inline std::string PhysOid(long i) {
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%016lX%016lX", 0x4B524FB0000000L + i, i * 2654435761L);
  return buffer;
}

// Runs work in a child process and reports its time and peak resident memory.
inline Figures InChild(const std::function<bool()>& work) {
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

// Runs a program (no shell) and tells whether it succeeded.
inline bool Run(const std::vector<std::string>& argv, const char* directory = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void Line(const char* what, long files, double mb, const Figures& f) {
  std::printf("  %-22s %9.3f s %10.0f files/s %9.1f MB/s  peak %7ld KiB %s\n", what, f.seconds,
              files / f.seconds, mb / f.seconds, f.peakKiB, f.ok ? "" : "FAILED");
}

}  // namespace kro_bench
