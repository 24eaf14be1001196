// VvsRun: runs the host program as a user would, without a shell.
//
// The child gets exactly the given environment, the given working directory, /dev/null
// as standard input (or given bytes through a pipe, RunWithInput), and standard output
// and standard error redirected to files (so large binary output is captured whole and
// a chatty child never blocks on a pipe), or standard output to a pipe the test reads
// (Start with Output::kPipe).
// Not thread-safe; one run at a time per object.
#pragma once

#include <fcntl.h>
#include <pthread.h>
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
    int in = -1;   // the write end of its standard input (Input::kPipe), else -1
    std::string failure;
  };

  enum class Input { kNull, kPipe };

  Result Run(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment,
             const std::filesystem::path& workingDirectory) {
    Running running = Start(program, arguments, environment, workingDirectory, Output::kFile);
    return Finish(running);
  }

  // Runs the program with input as its standard input, written through a pipe while it
  // runs (a child that stops reading early gets the rest no more).
  Result RunWithInput(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::filesystem::path& workingDirectory, const std::string& input) {
    Running running =
        Start(program, arguments, environment, workingDirectory, Output::kFile, Input::kPipe);
    if (running.in >= 0) Feed(running.in, input);
    running.in = -1;
    return Finish(running);
  }

  Running Start(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment,
                const std::filesystem::path& workingDirectory, Output output,
                Input input = Input::kNull) {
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
    int inputEnds[2] = {-1, -1};
    if (input == Input::kPipe && ::pipe2(inputEnds, O_CLOEXEC) != 0) {
      running.failure = std::string("pipe: ") + std::strerror(errno);
      if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
      if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
      return running;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (input == Input::kPipe)
      ::posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
    else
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
    if (inputEnds[0] >= 0) ::close(inputEnds[0]);
    running.out = pipeEnds[0];
    running.in = inputEnds[1];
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
    if (running.in >= 0) ::close(running.in);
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

  // Writes bytes to the pipe and closes it. SIGPIPE is held back on this thread while it
  // writes, so a reader that went away ends the writing, not the test program.
  static void Feed(int fd, const std::string& bytes) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    // Taken if it came, before the mask is restored.
    const timespec now{0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  std::filesystem::path _captureDir;
};
