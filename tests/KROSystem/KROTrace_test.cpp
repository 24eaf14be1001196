/*
 * Exercises trace channels that are switched on by name through KRO_TRACE and write to the file
 * named by KRO_TRACE_FILE. The settings are cached, so a change of the environment counts only
 * after ReloadSettings. The last table checks the translation of the I64 length prefix into the
 * one printf knows.
 */
#include "KROTrace.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

namespace {

using kro_test::ReadFile;

// Each test states the environment it needs and starts from a fresh cache.
class KROTraceTest : public testing::Test {
 protected:
  // The settings are read again on first use, not here: the tests set KRO_TRACE after this reload
  // and still see it take effect.
  void SetUp() override { KROTrace::ReloadSettings(); }
  void TearDown() override { KROTrace::ReloadSettings(); }
  // The order of these members matters, because the file path is built from the folder and the
  // variable from the file path.
  kro_test::TempDir _dir;
  std::filesystem::path _file = _dir.path() / "trace.log";
  kro_test::ScopedEnv _traceFile{"KRO_TRACE_FILE", _file.string()};
};

TEST_F(KROTraceTest, OffByDefault) {
  kro_test::ScopedEnv off("KRO_TRACE", std::nullopt);
  KROTrace channel("VVS");
  EXPECT_FALSE(channel.IsActive());
  channel.TraPrint("nothing %d\n", 1);
  // An inactive channel does not even create the file.
  EXPECT_FALSE(std::filesystem::exists(_file));
}

struct ChannelCase {
  const char* setting;
  bool vvsActive;
};

class KROTraceChannels : public KROTraceTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(KROTraceChannels, TurnedOnByName) {
  kro_test::ScopedEnv on("KRO_TRACE", GetParam().setting);
  EXPECT_EQ(GetParam().vvsActive, KROTrace("VVS").IsActive()) << GetParam().setting;
}

// Names in the list are compared whole and by case, with blanks around them ignored: "ZUB, VVS "
// turns VVS on, while "VVSX" and "vvs" do not.
INSTANTIATE_TEST_SUITE_P(Cases, KROTraceChannels,
                         testing::Values(ChannelCase{"all", true}, ChannelCase{"VVS", true},
                                         ChannelCase{"ZUB,VVS", true},
                                         ChannelCase{"ZUB, VVS ", true}, ChannelCase{"ZUB", false},
                                         ChannelCase{"VVSX", false}, ChannelCase{"vvs", false},
                                         ChannelCase{"", false}));

TEST_F(KROTraceTest, WritesToTheFileWith64BitArguments) {
  kro_test::ScopedEnv on("KRO_TRACE", "VVS");
  KROTrace channel("VVS");
  // The value is 1099511627776 + 5, hex 10000000005. It needs more than 32 bits, so a cut argument
  // would print as 5.
  const std::uint64_t big = (1ull << 40) + 5;
  const std::int64_t negative = -(1ll << 40);
  channel.TraPrint("size %I64u of %d streams\n", big, 3);
  channel.TraPrint("delta %I64d hex %I64x pct 100%%\n", negative, big);
  EXPECT_EQ("size 1099511627781 of 3 streams\ndelta -1099511627776 hex 10000000005 pct 100%\n",
            ReadFile(_file));
}

TEST_F(KROTraceTest, EnvironmentIsCachedUntilReload) {
  kro_test::ScopedEnv on("KRO_TRACE", "VVS");
  KROTrace channel("VVS");
  EXPECT_TRUE(channel.IsActive());
  kro_test::ScopedEnv off("KRO_TRACE", std::nullopt);
  EXPECT_TRUE(channel.IsActive());
  KROTrace::ReloadSettings();
  EXPECT_FALSE(channel.IsActive());
}

TEST_F(KROTraceTest, ConcurrentCallsKeepLinesWhole) {
  kro_test::ScopedEnv on("KRO_TRACE", "all");
  KROTrace channel("T");
  const std::string payload(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) channel.TraPrint("<%d %s>\n", t, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(ReadFile(_file));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Every line starts with '<' and has no other, so a second one means that two threads' output
    // ran together.
    ASSERT_EQ(std::string::npos, line.find('<', 1)) << line.substr(0, 40);
    ASSERT_EQ('>', line.back());
  }
  EXPECT_EQ(800, count);
}

struct FormatCase {
  const char* in;
  const char* out;
};

class KROTranslateTraceFormatTable : public testing::TestWithParam<FormatCase> {};

TEST_P(KROTranslateTraceFormatTable, RewritesOnlyTheI64Prefix) {
  EXPECT_EQ(GetParam().out, KROTranslateTraceFormat(GetParam().in));
}

// A doubled percent sign is literal text, so the I64 after it stays, as does an I64 that follows a
// finished conversion.
INSTANTIATE_TEST_SUITE_P(Cases, KROTranslateTraceFormatTable,
                         testing::Values(FormatCase{"%I64u", "%llu"}, FormatCase{"%I64d", "%lld"},
                                         FormatCase{"%-12I64x|", "%-12llx|"},
                                         FormatCase{"%%I64u", "%%I64u"},
                                         FormatCase{"%d I64", "%d I64"},
                                         FormatCase{"%s%I64u%s", "%s%llu%s"}, FormatCase{"", ""}));

}  // namespace
