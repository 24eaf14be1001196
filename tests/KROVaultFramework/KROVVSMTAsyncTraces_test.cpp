#include "KROVVSMTAsyncTraces.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

// Whether the source is enabled is read once per process, so each case runs in a fresh
// child process (death-test style "threadsafe" re-executes the program). The child
// sends the trace channels to a file of its own, and reports what the file holds on
// standard error, where the parent matches it.

namespace {

// Anchored regular expression that matches text literally.
std::string Literal(const std::string& text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

std::string ChildTraceFile() {
  return (std::filesystem::temp_directory_path() /
          ("kro-mt-traces-" + std::to_string(::getpid()) + ".log"))
      .string();
}

// In the child: sets the source's switch and the trace channels.
void Configure(const std::optional<std::string>& enabled, const char* channels) {
  if (enabled)
    ::setenv("KRO_VVS_MT_TRACES", enabled->c_str(), 1);
  else
    ::unsetenv("KRO_VVS_MT_TRACES");
  ::setenv("KRO_TRACE", channels, 1);
  ::setenv("KRO_TRACE_FILE", ChildTraceFile().c_str(), 1);
}

// In the child: the trace file's content, the file removed.
std::string TakeTraces() {
  const std::string text = kro_test::ReadFile(ChildTraceFile());
  std::filesystem::remove(ChildTraceFile());
  return text;
}

class KROVVSMTAsyncTracesTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(KROVVSMTAsyncTracesTest, AnEnabledSourceWritesEachEventAsOneLineOnItsChannel) {
  const auto child = [] {
    Configure("1", "VVSMTAsync");
    KROVVSMTAsyncTraces& source = KROVVSMTAsyncTraces::get();
    if (!source.IsEnabled() || &source != &KROVVSMTAsyncTraces::get()) std::exit(2);
    source.Event(0, 514, "KROZUBAsyncMTMonitorTS: Start from monitor 1f of size 10");
    // The text is data: printf conversions in it are written as they stand.
    source.Event(2, 1026, "file 100%s%d%n done");
    std::fputs(TakeTraces().c_str(), stderr);
    std::exit(0);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0),
              Literal("[0,514] KROZUBAsyncMTMonitorTS: Start from monitor 1f of size 10\n"
                      "[2,1026] file 100%s%d%n done\n"));
}

struct SilentCase {
  const char* label;
  std::optional<std::string> enabled;
  const char* channels;
  bool expectEnabled;
};

class KROVVSMTAsyncTracesSilent : public KROVVSMTAsyncTracesTest,
                                  public testing::WithParamInterface<SilentCase> {};

TEST_P(KROVVSMTAsyncTracesSilent, WritesNothing) {
  const SilentCase c = GetParam();
  const auto child = [&c] {
    Configure(c.enabled, c.channels);
    KROVVSMTAsyncTraces::get().Event(0, 514, "must not appear");
    std::fputs(TakeTraces().c_str(), stderr);
    std::exit(KROVVSMTAsyncTraces::get().IsEnabled() == c.expectEnabled ? 0 : 2);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Cases, KROVVSMTAsyncTracesSilent,
                         testing::Values(SilentCase{"source_unset", std::nullopt, "all", false},
                                         SilentCase{"source_off", "off", "VVSMTAsync", false},
                                         SilentCase{"source_unreadable", "sometimes", "VVSMTAsync",
                                                    false},
                                         SilentCase{"channel_off", "true", "VVS,ZUB", true}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(KROVVSMTAsyncTracesTest, EventsOfConcurrentThreadsStayWholeLines) {
  const auto child = [] {
    constexpr int kThreads = 8, kEvents = 200;
    Configure("yes", "all");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kEvents; ++i)
          KROVVSMTAsyncTraces::get().Event(t, i, std::string(50, static_cast<char>('a' + t)));
      });
    }
    for (auto& th : threads) th.join();
    std::istringstream lines(TakeTraces());
    std::vector<int> perThread(kThreads, 0);
    std::string line;
    while (std::getline(lines, line)) {
      int t = -1, i = -1;
      char text[64] = {};
      if (std::sscanf(line.c_str(), "[%d,%d] %63s", &t, &i, text) != 3 || t < 0 || t >= kThreads ||
          std::string(50, static_cast<char>('a' + t)) != text) {
        std::fprintf(stderr, "broken line: %s", line.c_str());
        std::exit(2);
      }
      ++perThread[t];
    }
    for (int n : perThread) std::fprintf(stderr, "%d ", n);
    std::exit(0);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), Literal("200 200 200 200 200 200 200 200 "));
}

}  // namespace
