// A store server program (kro-stored) started by a test: its settings written privately
// to a folder of the test's own, listening on 127.0.0.1 port 0, its URL read from the
// ready file it writes, stopped by its pid (SIGTERM, then SIGKILL) when the object goes.
// Every wait is bounded. Not thread-safe.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "KROTestSupport.h"

namespace kro_test {

class StoreServerProcess {
 public:
  StoreServerProcess(const std::string& program, const std::filesystem::path& folder,
                     const std::string& settingsJson) {
    const std::string settings = (folder / "server.json").string();
    const std::string ready = (folder / "server.ready").string();
    {
      std::ofstream out(settings, std::ios::trunc);
      out << settingsJson;
    }
    ::chmod(settings.c_str(), 0600);
    _pid = ::fork();
    if (_pid == 0) {
      // A test that dies (a timeout, a crash) takes its server with it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const std::string log = (folder / "server.out").string();
      std::freopen(log.c_str(), "w", stdout);
      ::execl(program.c_str(), program.c_str(), "--settings", settings.c_str(), "--ready-file",
              ready.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 2000 && _url.empty() && Running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::string text = ReadFile(ready);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      _url = text;
    }
  }
  ~StoreServerProcess() {
    if (_pid <= 0 || _reaped) return;
    ::kill(_pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(_pid, nullptr, WNOHANG) == _pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
  }
  StoreServerProcess(const StoreServerProcess&) = delete;
  StoreServerProcess& operator=(const StoreServerProcess&) = delete;

  // "http://127.0.0.1:PORT"; empty when the server did not come up.
  const std::string& Url() const { return _url; }

 private:
  // A child that ended is reaped here, so its pid is never signalled after.
  bool Running() {
    if (_pid <= 0 || _reaped) return false;
    _reaped = ::waitpid(_pid, nullptr, WNOHANG) == _pid;
    return !_reaped;
  }

  pid_t _pid = -1;
  bool _reaped = false;
  std::string _url;
};

}  // namespace kro_test
