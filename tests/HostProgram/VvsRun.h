// VvsRun: runs the host program as a user would, without a shell.
//
// The child gets exactly the given environment, the given working directory, /dev/null
// as standard input, and standard output and standard error redirected to files (so
// large binary output is captured whole and a chatty child never blocks on a pipe), or
// standard output to a pipe the test reads (Start with Output::kPipe).
// Not thread-safe; one run at a time per object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

class VvsRun {
 public:
  struct Result {
    // The program's exit status; 128 + signal when a signal ended it; -1 when it could
    // not be started or had to be killed (failure tells why).
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string failure;
  };

  // captureDir: where the stdout/stderr files of each run are kept (overwritten per run).
  explicit VvsRun(std::filesystem::path captureDir) : _captureDir(std::move(captureDir)) {
    std::filesystem::create_directories(_captureDir);
  }

  enum class Output { kFile, kPipe };

  // A child started and not yet waited for.
  struct Running {
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output (Output::kPipe), else -1
    std::string failure;
  };

  Result Run(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment,
             const std::filesystem::path& workingDirectory) {
    Running running = Start(program, arguments, environment, workingDirectory, Output::kFile);
    return Finish(running);
  }

  Running Start(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment,
                const std::filesystem::path& workingDirectory, Output output) {
    Running running;
    const std::string outPath = (_captureDir / "stdout").string();
    const std::string errPath = (_captureDir / "stderr").string();

    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(argvText);
    std::vector<std::string> envText = environment;
    std::vector<char*> envp = Pointers(envText);

    int pipeEnds[2] = {-1, -1};
    if (output == Output::kPipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
      running.failure = std::string("pipe: ") + std::strerror(errno);
      return running;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output == Output::kPipe) {
      ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else {
      ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    const int spawned =
        ::posix_spawn(&running.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    running.out = pipeEnds[0];
    if (spawned != 0) {
      running.pid = -1;
      running.failure = "cannot start " + program + ": " + std::strerror(spawned);
    }
    return running;
  }

  // Waits for the child (killed after a generous limit) and collects what it wrote;
  // the pipe, if any, is closed.
  Result Finish(Running& running) {
    Result result;
    result.failure = running.failure;
    if (running.pid > 0) result.exitCode = Wait(running.pid, result.failure);
    if (running.out >= 0) ::close(running.out);
    running = Running{};
    result.out = kro_test::ReadFile(_captureDir / "stdout");
    result.err = kro_test::ReadFile(_captureDir / "stderr");
    return result;
  }

 private:
  // A hung child must not hang the test program: it is killed after a generous limit.
  static int Wait(pid_t pid, std::string& failure) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
          failure = std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
          return 128 + WTERMSIG(status);
        }
        continue;
      }
      if (done < 0 && errno != EINTR) {
        failure = std::string("waitpid: ") + std::strerror(errno);
        return -1;
      }
      if (std::chrono::steady_clock::now() > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        failure = "did not end within 120 s; killed";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  std::filesystem::path _captureDir;
};
