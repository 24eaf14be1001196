// The kro-stored program itself: started by the test as a child process on port 0,
// ready when its ready file appears, stopped by its pid.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::RawClient;
using kro_stored_test::TestServer;
using testing::HasSubstr;

// Runs the command through the shell and returns what it wrote to standard output, or an empty
// string if the pipe cannot be opened. Standard error is left out unless the command redirects it,
// and the exit status is dropped, so commands that care about it append "echo $?".
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  return out;
}

// The ready file is the signal to go on: it holds the URL with the port the system chose, which
// the test cannot know beforehand.
TEST(KROStoredProgram, ServesUntilSigtermAndExitsCleanly) {
  TestServer server;
  const std::string settings = server.WriteSettings(server.settings.dump());
  const std::string ready = (server.root.path() / "ready").string();
  const std::string out = (server.root.path() / "out").string();
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Runs in the child only. The program inherits this standard output across execl, and the
    // parent reads the file once the child has ended.
    std::freopen(out.c_str(), "w", stdout);
    ::execl(KRO_STORED_PROGRAM, "kro-stored", "--settings", settings.c_str(), "--ready-file",
            ready.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits at most 200 times 25 ms, five seconds. If the file never appears, the match on its
  // contents below fails.
  for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const std::string url = kro_test::ReadFile(ready);
  ASSERT_THAT(url, testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+\n"));
  {
    // The port follows the last colon, and atoi stops at the newline after it. The block closes
    // this connection before the signal is sent, so the stop has no client of the test's to wait
    // for.
    RawClient client(std::atoi(url.substr(url.rfind(':') + 1).c_str()));
    ASSERT_TRUE(client.Send(kro_stored_test::Request("GET", "/health", {})));
    EXPECT_EQ(200, client.Read().status);
  }
  ASSERT_EQ(0, ::kill(pid, SIGTERM));
  int status = -1;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // url still ends in the newline read from the ready file, so this compares the whole output, one
  // line and nothing more.
  EXPECT_EQ("kro-stored listening on " + url, kro_test::ReadFile(out));
}

TEST(KROStoredProgram, CommandLines) {
  const std::string program = KRO_STORED_PROGRAM;
  struct Case {
    std::string command;
    const char* output;  // a regular expression
  };
  // echo adds a newline to "test", yet the expected digest is that of the four letters alone, so
  // the program must drop the line end before hashing. The last two commands also print their exit
  // status: 2 for bad usage, 1 for settings that cannot be read.
  const Case cases[] = {
      {"echo test | " + program + " hash-token",
       "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"},
      {program + " new-token", "[0-9a-f]{64}\n"},
      {program + " --bogus 2>&1; echo $?", "usage: kro-stored .*\n2\n"},
      {program + " --settings /nonexistent/kro.json 2>&1; echo $?",
       "kro-stored: /nonexistent/kro.json: .*\n1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_THAT(Output(c.command), testing::MatchesRegex(c.output));
  }
}

}  // namespace
