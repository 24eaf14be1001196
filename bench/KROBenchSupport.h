// What the benchmark's steps share: test files, child processes with their own peak
// memory, and the standard tools run without a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "KROBenchFigures.h"

extern char** environ;

namespace kro_bench {

namespace fs = std::filesystem;

// Writes bytes of random (incompressible) data in 1 MiB chunks; false when it could not.
inline bool WriteFile(const fs::path& path, long long bytes, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(1 << 17);
  for (long long left = bytes; left > 0 && out;) {
    for (auto& v : chunk) v = rng();
    const long long n = std::min<long long>(left, static_cast<long long>(chunk.size() * 8));
    out.write(reinterpret_cast<const char*>(chunk.data()), n);
    left -= n;
  }
  out.close();
  return static_cast<bool>(out);
}

// A physOID of 32 hex digits, distinct for every i.
inline std::string PhysOid(long i) {
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%016lX%016lX", 0x4B524FB0000000L + i, i * 2654435761L);
  return buffer;
}

// Runs work, then sync, in a child process, and reports the time of both and the peak
// resident memory of the largest program the child ran, or of the child when it ran
// none. Work that throws, and a child that dies, report ok = false.
inline Figures InChild(const std::function<bool()>& work) {
  Figures f;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return f;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
      // The child must end here whatever happens: never return into the caller's loop.
    }
    ::sync();
    Figures mine;
    mine.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    mine.peakKiB = children.ru_maxrss > 0 ? children.ru_maxrss : self.ru_maxrss;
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

// Runs a program found on PATH, without a shell, in directory when given, its standard
// output thrown away; tells whether it ran and exited with 0.
inline bool Run(const std::vector<std::string>& argv, const char* directory = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the program with the files appended as arguments, a few hundred at a time, so
// that no command line grows past the system's limit; true when every run succeeded.
inline bool RunOnFiles(const std::vector<std::string>& program,
                       const std::vector<fs::path>& files) {
  constexpr std::size_t kChunk = 500;
  for (std::size_t first = 0; first < files.size(); first += kChunk) {
    std::vector<std::string> argv = program;
    for (std::size_t k = first; k < std::min(files.size(), first + kChunk); ++k)
      argv.push_back(files[k].string());
    if (!Run(argv)) return false;
  }
  return true;
}

}  // namespace kro_bench
