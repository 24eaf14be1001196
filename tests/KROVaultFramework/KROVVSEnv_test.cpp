/*
 * Checks how KROVVSEnv turns environment variables into settings and that a process keeps a single
 * object for them. In the table cases ReadAndReport sets the variables in the child before the
 * first env() call, prints Describe's line and exits, and the parent matches that line through
 * Literal. The last test lets eight threads race for the first read, then changes the environment
 * to show that the object stays as it was.
 */
#include "KROVVSEnv.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

// The settings are read once per process, so every case runs in a fresh child process
// (death-test style "threadsafe" re-executes the program) that sets the environment,
// makes the first read and prints what it saw on standard error.

namespace {

struct EnvCase {
  const char* label;
  std::optional<std::string> waitFile;
  std::optional<std::string> unzipFailure;
  std::optional<std::string> streamIdentifier;
  const char* expected;  // what the child prints
};

// An absent value removes the variable, while an empty string leaves it set but empty, so the
// all_unset and empty_values rows are different inputs. The removal matters because the child
// inherits the environment of the parent.
void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

std::string Describe(const KROVVSEnv& env) {
  return "wait=[" + env.waitFilePath.str() + "] unzip=" + (env.unzipFailureSimulation ? "1" : "0") +
         " stream=" + (env.streamIdentifierNaming ? "1" : "0");
}

// Anchored regular expression that matches text literally.
std::string Literal(const std::string& text) {
  // A death test accepts a match anywhere in the output, so without the anchors stray text around
  // the expected line would pass. For example "wait=[]" becomes "^wait=\[\]$".
  std::string out = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

[[noreturn]] void ReadAndReport(const EnvCase& c) {
  SetOrUnset("KRO_VVS_WAIT_FILE_PATH", c.waitFile);
  SetOrUnset("KRO_VVS_UNZIP_FAILURE_SIMULATION", c.unzipFailure);
  SetOrUnset("KRO_VVS_STREAM_IDENTIFIER", c.streamIdentifier);
  std::fputs(Describe(KROVVSEnv::env()).c_str(), stderr);
  std::exit(0);
}

class KROVVSEnvTable : public testing::TestWithParam<EnvCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(KROVVSEnvTable, ReadsTheSettingsOfTheEnvironment) {
  EXPECT_EXIT(ReadAndReport(GetParam()), testing::ExitedWithCode(0), Literal(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KROVVSEnvTable,
    testing::Values(
        EnvCase{"all_unset", std::nullopt, std::nullopt, std::nullopt, "wait=[] unzip=0 stream=0"},
        EnvCase{"all_set", "/tmp/wait here.flag", "1", "true",
                "wait=[/tmp/wait here.flag] unzip=1 stream=1"},
        EnvCase{"empty_values", "", "", "", "wait=[] unzip=0 stream=0"},
        EnvCase{"spelled_switches", std::nullopt, " YES ", "On", "wait=[] unzip=1 stream=1"},
        EnvCase{"off_switches", std::nullopt, "0", "off", "wait=[] unzip=0 stream=0"},
        EnvCase{"unreadable_switches", std::nullopt, "maybe", "2", "wait=[] unzip=0 stream=0"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(KROVVSEnv, IsReadOnceAndSharedByConcurrentFirstReaders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    ::setenv("KRO_VVS_WAIT_FILE_PATH", "first", 1);
    ::setenv("KRO_VVS_UNZIP_FAILURE_SIMULATION", "1", 1);
    // The vector has its full size before a thread starts and each thread writes only its own
    // slot, so no lock is needed. The slots are read after the joins.
    std::vector<const KROVVSEnv*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, i] { seen[i] = &KROVVSEnv::env(); });
    for (auto& t : threads) t.join();
    // Exit code 2 means that two threads got different objects, and 3 below that a later call did.
    // Either one fails ExitedWithCode(0) and tells which check broke.
    for (const KROVVSEnv* p : seen)
      if (p != seen[0]) std::exit(2);
    // Later changes of the environment are not seen.
    ::setenv("KRO_VVS_WAIT_FILE_PATH", "second", 1);
    ::unsetenv("KRO_VVS_UNZIP_FAILURE_SIMULATION");
    std::fputs(Describe(KROVVSEnv::env()).c_str(), stderr);
    std::exit(&KROVVSEnv::env() == seen[0] ? 0 : 3);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), Literal("wait=[first] unzip=1 stream=0"));
}

}  // namespace
