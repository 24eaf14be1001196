// What an interrupted `vvs` leaves: nothing. On SIGINT, SIGTERM or a reader that went
// away it removes its temporaries, says in one line what was interrupted and exits
// 130, 143 or 141; what a run killed outright left is removed by the next run that
// works in the same store, staging root, target folder or temporary folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KROTempName.h"
#include "KROTestSupport.h"
#include "TestData.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = 1 << 20;
// Large enough that a transfer lasts well beyond the few milliseconds the test needs
// to see it under way.
constexpr std::size_t kLargeStream = 64 * kMiB;
constexpr int kAttempts = 3;

// The temporaries of every kind, anywhere in the workspace, and whatever the module's
// temporary folder holds but its lock bytes' folder.
std::vector<fs::path> Leftovers(const VvsWorkspace& ws) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ws.Temporary(), ec))
    if (entry.path().filename() != "zubilb2") found.push_back(entry.path());
  for (auto it = fs::recursive_directory_iterator(
           ws.Root(), fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool staged = it->path().parent_path() == ws.StagingRoot() / "lfst";
    for (const char* prefix : {".tmp-", ".vvs-get-", "kro-zub-checkout-", ".read-", "vvs-"}) {
      if (staged || name.rfind(prefix, 0) == 0) {
        found.push_back(it->path());
        break;
      }
    }
  }
  return found;
}

// Whether folder holds (at any depth) a non-empty file that is, or is inside, an entry
// whose name starts with prefix.
bool HasFileUnder(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->file_size(ec) == 0) continue;
    for (const fs::path& part : it->path().lexically_relative(folder))
      if (part.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Whether the child has ended (it is not reaped, Finish does that).
bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Polls until seen() holds, at most 10 s in 1 ms steps; false when the child ended first
// or time ran out.
bool WaitUntil(pid_t pid, const std::function<bool()>& seen) {
  for (int step = 0; step < 10000; ++step) {
    if (seen()) return true;
    if (Ended(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Reads up to size bytes of the pipe, waiting at most 30 s in all.
std::string ReadPipe(int fd, std::size_t size) {
  std::string bytes;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (bytes.size() < size && std::chrono::steady_clock::now() < limit) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, size - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// A process that cannot exist: one past the largest pid the system gives.
KROProcessIdentity DeadProcess() {
  KROProcessIdentity dead = KROProcessIdentity::Self();
  dead.pid = std::stoull(kro_test::ReadFile("/proc/sys/kernel/pid_max")) + 1;
  return dead;
}

enum class Command { kPut, kPutLarge, kGet, kGetCompressed, kCat };

// The arguments of a command on what the workspace holds: the file big.bin (put) or
// the stream at url (get, cat).
std::vector<std::string> Arguments(const VvsWorkspace& ws, Command command,
                                   const std::string& url) {
  const std::string out = (ws.Root() / "out").string();
  switch (command) {
    case Command::kPut: return {"put", "big.bin"};
    case Command::kPutLarge: return {"put", "--large", (ws.WorkingRoot() / "big.bin").string()};
    case Command::kGet: return {"get", "--to", out, url};
    case Command::kGetCompressed: return {"get", "--compress", "--to", out, url};
    case Command::kCat: return {"cat", url};
  }
  return {};
}

const char* Name(Command command) {
  switch (command) {
    case Command::kPut:
    case Command::kPutLarge: return "put";
    case Command::kGet:
    case Command::kGetCompressed: return "get";
    case Command::kCat: return "cat";
  }
  return "";
}

struct InterruptCase {
  const char* label;
  Command command;
  int signal;
  const char* signalName;
  int exitCode;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.label; }

class Interrupted : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, RemovesItsTemporariesSaysSoAndExitsWithTheSignalsCode) {
  const InterruptCase& c = GetParam();
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(kLargeStream, 7);
  ws.Write("big.bin", bytes);
  std::string url;
  if (c.command != Command::kPut) {
    const std::vector<std::string> urls = ws.Store({"big.bin"});
    ASSERT_EQ(1u, urls.size());
    url = urls[0];
  }
  const fs::path out = ws.Root() / "out";
  fs::create_directories(out);

  // The moment a temporary of the command exists, and the transfer is still under way.
  VvsRun::Result run;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const bool cat = c.command == Command::kCat;
    VvsRun::Running running = ws.Start(Arguments(ws, c.command, url),
                                       cat ? VvsRun::Output::kPipe : VvsRun::Output::kFile);
    ASSERT_GT(running.pid, 0) << running.failure;
    bool underWay = false;
    switch (c.command) {
      case Command::kPut:
        underWay =
            WaitUntil(running.pid, [&] { return HasFileUnder(ws.DataDir() / "stores", ".tmp-"); });
        break;
      case Command::kGet:
        underWay = WaitUntil(running.pid, [&] { return HasFileUnder(out, ".vvs-get-"); });
        break;
      case Command::kGetCompressed:
        underWay = WaitUntil(
            running.pid, [&] { return HasFileUnder(ws.SystemTemporary(), "kro-zub-checkout-"); });
        break;
      case Command::kCat:
        // The bytes go straight into the pipe; the program then waits on the full pipe.
        underWay = ReadPipe(running.out, 1).size() == 1;
        break;
      case Command::kPutLarge: break;
    }
    if (underWay) ::kill(running.pid, c.signal);
    run = ws.Finish(running);
    if (underWay) break;
    ASSERT_EQ(0, run.exitCode) << "attempt " << attempt << ": " << run.failure << run.err;
    ASSERT_LT(attempt, kAttempts) << "the transfer was never seen under way";
    fs::remove_all(out);  // a complete download; the next attempt starts afresh
    fs::create_directories(out);
  }

  EXPECT_EQ(c.exitCode, run.exitCode) << run.failure << run.err;
  // cat keeps no copy of the stream; the others had temporaries to remove.
  const std::string removed =
      c.command == Command::kCat ? "0 temporary files" : "[1-9][0-9]* temporary files?";
  const std::regex line(std::string("vvs: ") + Name(c.command) + ": interrupted by " +
                        c.signalName + ": removed " + removed + "\n");
  EXPECT_TRUE(std::regex_search(run.err, line)) << run.err;
  EXPECT_EQ(run.err.find("interrupted"), run.err.rfind("interrupted")) << run.err;  // one line
  EXPECT_EQ(std::vector<fs::path>{}, Leftovers(ws));
  EXPECT_FALSE(fs::exists(out / "big.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Interrupted,
    testing::Values(InterruptCase{"put_SIGTERM", Command::kPut, SIGTERM, "SIGTERM", 143},
                    InterruptCase{"get_SIGINT", Command::kGet, SIGINT, "SIGINT", 130},
                    InterruptCase{"compressed_get_SIGTERM", Command::kGetCompressed, SIGTERM,
                                  "SIGTERM", 143},
                    InterruptCase{"cat_SIGINT", Command::kCat, SIGINT, "SIGINT", 130},
                    InterruptCase{"cat_SIGPIPE_sent", Command::kCat, SIGPIPE, "SIGPIPE", 141}),
    [](const testing::TestParamInfo<InterruptCase>& p) { return std::string(p.param.label); });

// Stores bytes as big.bin and starts `vvs cat` of it into a pipe; its URL into url.
VvsRun::Running StartCat(VvsWorkspace& ws, const std::string& bytes, std::string& url) {
  ws.Write("big.bin", bytes);
  const std::vector<std::string> urls = ws.Store({"big.bin"});
  if (urls.size() != 1) return {};
  url = urls[0];
  return ws.Start({"cat", url}, VvsRun::Output::kPipe);
}

// `vvs cat URL | head -c 100`: the reader goes away after 100 bytes.
TEST(Interruption, CatIntoAReaderThatLeavesExits141AndLeavesNothing) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(8 * kMiB, 3);
  std::string url;
  VvsRun::Running running = StartCat(ws, bytes, url);
  ASSERT_GT(running.pid, 0) << running.failure;
  EXPECT_TRUE(ReadPipe(running.out, 100) == bytes.substr(0, 100));
  ::close(running.out);
  running.out = -1;
  const VvsRun::Result run = ws.Finish(running);
  EXPECT_EQ(141, run.exitCode) << run.failure << run.err;
  EXPECT_NE(std::string::npos,
            run.err.find("vvs: cat: interrupted by SIGPIPE: removed 0 temporary files\n"))
      << run.err;
  EXPECT_EQ(std::vector<fs::path>{}, Leftovers(ws));
}

// A cat killed outright (SIGKILL) in the middle of a stream has nothing to leave behind:
// it keeps no copy.
TEST(Interruption, ACatKilledOutrightLeavesNothing) {
  VvsWorkspace ws;
  const std::string bytes = RandomBytes(8 * kMiB, 4);
  std::string url;
  VvsRun::Running killed = StartCat(ws, bytes, url);
  ASSERT_GT(killed.pid, 0) << killed.failure;
  ASSERT_EQ(1u, ReadPipe(killed.out, 1).size());
  ::kill(killed.pid, SIGKILL);
  EXPECT_EQ(128 + SIGKILL, ws.Finish(killed).exitCode);
  EXPECT_EQ(std::vector<fs::path>{}, Leftovers(ws));
  EXPECT_FALSE(HasFileUnder(ws.Temporary(), ""));

  const VvsRun::Result next = ws.Vvs({"cat", url});
  EXPECT_EQ(0, next.exitCode) << next.failure << next.err;
  EXPECT_TRUE(next.out == bytes);
}

// A put of standard input stopped while it reads: its spool file goes with it.
TEST(Interruption, APutOfStandardInputRemovesWhatItRead) {
  VvsWorkspace ws;
  VvsRun::Running running =
      ws.Start({"put", "-", "--name", "piped.bin"}, VvsRun::Output::kFile, VvsRun::Input::kPipe);
  ASSERT_GT(running.pid, 0) << running.failure;
  // Less than a pipe holds: written at once, whether or not the program reads yet.
  const std::string bytes = RandomBytes(32 * 1024, 6);
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(running.in, bytes.data(), bytes.size()));
  const bool reading =
      WaitUntil(running.pid, [&] { return HasFileUnder(ws.SystemTemporary(), "vvs-input-"); });
  if (reading) ::kill(running.pid, SIGTERM);
  const VvsRun::Result run = ws.Finish(running);
  ASSERT_TRUE(reading) << "the spool file was never seen: " << run.failure << run.err;
  EXPECT_EQ(143, run.exitCode) << run.failure << run.err;
  EXPECT_NE(std::string::npos,
            run.err.find("vvs: put: interrupted by SIGTERM: removed 1 temporary file\n"))
      << run.err;
  EXPECT_EQ(std::vector<fs::path>{}, Leftovers(ws));
}

struct DeadOwnerCase {
  const char* label;
  fs::path (*folder)(const VvsWorkspace&);
  const char* prefix;  // of the temporaries there
  bool folders;        // the temporaries are folders (holding a file), not files
  Command next;        // the run that works there next
};

void PrintTo(const DeadOwnerCase& c, std::ostream* os) { *os << c.label; }

fs::path Store(const VvsWorkspace& ws) { return ws.DataDir() / "stores" / "LocalStore"; }
fs::path StoreRecords(const VvsWorkspace& ws) { return Store(ws) / ".meta"; }
fs::path Requests(const VvsWorkspace& ws) { return ws.StagingRoot() / "lfst"; }
fs::path Target(const VvsWorkspace& ws) { return ws.Root() / "out"; }
fs::path SystemTemporary(const VvsWorkspace& ws) { return ws.SystemTemporary(); }

class DeadOwner : public testing::TestWithParam<DeadOwnerCase> {};

// Temporaries named after a process that does not exist are removed by the next run
// that works in their folder; one of a live process (this test) stays.
TEST_P(DeadOwner, TemporariesAreRemovedByTheNextRunThere) {
  const DeadOwnerCase& c = GetParam();
  VvsWorkspace ws;
  ws.Write("small.txt", "a stream that exists\n");
  ws.Write(ws.WorkingRoot() / "big.bin", RandomBytes(kMiB, 5));
  std::string url;
  if (c.next != Command::kPut && c.next != Command::kPutLarge) {
    const std::vector<std::string> urls = ws.Store({"small.txt"});
    ASSERT_EQ(1u, urls.size());
    url = urls[0];
  }
  const fs::path folder = c.folder(ws);
  const fs::path dead = folder / KROTempName::Make(c.prefix, DeadProcess());
  const fs::path live = folder / KROTempName::Make(c.prefix);
  for (const fs::path& entry : {dead, live})
    ws.Write(c.folders ? entry / "partial" : entry, "partial bytes");

  std::vector<std::string> arguments = Arguments(ws, c.next, url);
  if (c.next == Command::kPut) arguments.back() = "small.txt";
  const VvsRun::Result run = ws.Vvs(arguments);
  EXPECT_EQ(0, run.exitCode) << run.failure << run.err;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  fs::remove_all(live);
  EXPECT_EQ(std::vector<fs::path>{}, Leftovers(ws));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DeadOwner,
    testing::Values(DeadOwnerCase{"store", &Store, ".tmp-", false, Command::kPut},
                    DeadOwnerCase{"store_records", &StoreRecords, ".tmp-", false, Command::kPut},
                    DeadOwnerCase{"staging_root", &Requests, "", true, Command::kPutLarge},
                    DeadOwnerCase{"target_folder", &Target, ".vvs-get-", true, Command::kGet},
                    DeadOwnerCase{"system_temporary_folder", &SystemTemporary, "kro-zub-checkout-",
                                  true, Command::kGetCompressed}),
    [](const testing::TestParamInfo<DeadOwnerCase>& p) { return std::string(p.param.label); });

}  // namespace
