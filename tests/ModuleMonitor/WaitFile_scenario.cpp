// The wait file: Start holds its download thread until the file named by the framework's
// waitFilePath exists.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "MonitorTestSupport.h"

namespace {

namespace fs = std::filesystem;
using monitor_test::MakeMonitor;
using monitor_test::RecordingObserver;
using testing::ElementsAre;

const std::string kWaiting =
    "KROZUBAsyncMTMonitorTS::Start: waiting in download thread for wait file to be created.\n";

// Standard output sent into a pipe for the scope; a reader thread collects it and calls
// onFirstLine once, when the first whole line has arrived.
class StdoutPipe {
 public:
  explicit StdoutPipe(std::function<void()> onFirstLine) {
    std::fflush(stdout);
    EXPECT_EQ(0, ::pipe(_fds));
    _saved = ::dup(STDOUT_FILENO);
    ::dup2(_fds[1], STDOUT_FILENO);
    ::close(_fds[1]);
    _reader = std::thread([this, onFirstLine = std::move(onFirstLine)] {
      bool told = false;
      char chunk[4096];
      for (ssize_t n; (n = ::read(_fds[0], chunk, sizeof chunk)) > 0;) {
        _text.append(chunk, static_cast<std::size_t>(n));
        if (!told && _text.find('\n') != std::string::npos) {
          told = true;
          onFirstLine();
        }
      }
    });
  }
  // Restores standard output and gives what was written.
  std::string Take() {
    std::fflush(stdout);
    ::dup2(_saved, STDOUT_FILENO);  // the pipe's last writer closes: the reader ends
    ::close(_saved);
    _reader.join();
    ::close(_fds[0]);
    return _text;
  }

 private:
  int _fds[2] = {-1, -1};
  int _saved = -1;
  std::thread _reader;
  std::string _text;
};

// Answers Start with whether the wait file exists at that moment.
class WaitFileObserver : public RecordingObserver {
 public:
  explicit WaitFileObserver(fs::path file) : _file(std::move(file)) {}
  HRESULT Start(std::uint64_t totalSize, int streamCount) override {
    fileExistedAtStart = fs::exists(_file);
    return RecordingObserver::Start(totalSize, streamCount);
  }
  bool fileExistedAtStart = false;

 private:
  fs::path _file;
};

TEST(WaitFile, StartWaitsUntilTheFileExistsThenForwards) {
  kro_test::TempDir temp;
  const fs::path waitFile = temp.path() / "go";
  // Before anything reads the framework's settings.
  kro_test::ScopedEnv setting("KRO_VVS_WAIT_FILE_PATH", waitFile.string());
  WaitFileObserver observer(waitFile);
  auto monitor = MakeMonitor(observer, nullptr, 1);

  // The file is created only once Start has said that it waits.
  StdoutPipe out([&] { std::ofstream(waitFile) << "go"; });
  EXPECT_HR(S_OK, monitor->Start(10, 2));
  const std::string printed = out.Take();

  EXPECT_TRUE(observer.fileExistedAtStart);
  EXPECT_THAT(observer.Events(), ElementsAre("Start(10,2)"));
  ASSERT_FALSE(printed.empty());
  std::string repeated;
  while (repeated.size() < printed.size()) repeated += kWaiting;
  EXPECT_EQ(repeated, printed) << "only whole waiting lines are printed";

  // With the file in place a Start goes straight on.
  StdoutPipe quiet([] {});
  EXPECT_HR(S_OK, monitor->Start(1, 1));
  EXPECT_EQ("", quiet.Take());
}

}  // namespace
