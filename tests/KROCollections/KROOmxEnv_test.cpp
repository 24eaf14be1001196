/*
 * Checks how the text of an environment variable becomes a bool or an int, and that a text the
 * reader does not accept yields the caller's default; the two tables drive one parameterized test
 * each, all through one variable name.
 */
#include "KROOmxEnv.h"

#include "KROTestSupport.h"

namespace {

constexpr const char* kName = "KRO_TEST_OMX_ENV";

struct BoolCase {
  // std::nullopt and "" are separate cases: the first is shown as <unset> on failure.
  std::optional<std::string> value;
  bool defaultValue;
  bool expected;
};

class KROOmxBoolEnv : public testing::TestWithParam<BoolCase> {};

TEST_P(KROOmxBoolEnv, ReadsKnownWordsElseDefault) {
  kro_test::ScopedEnv env(kName, GetParam().value);
  EXPECT_EQ(GetParam().expected, KROOmxGetBoolEnvValue(kName, GetParam().defaultValue))
      << GetParam().value.value_or("<unset>");
}

// Accepted words carry the opposite default, so "0" with default true passes only if it was read
// as false. The others expect their default: "2" would fail if any nonzero number meant true, "t"
// if a prefix were enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROOmxBoolEnv,
    testing::Values(BoolCase{"1", false, true}, BoolCase{"true", false, true},
                    BoolCase{"YES", false, true}, BoolCase{" On ", false, true},
                    BoolCase{"0", true, false}, BoolCase{"False", true, false},
                    BoolCase{"no", true, false}, BoolCase{"OFF", true, false},
                    BoolCase{std::nullopt, true, true}, BoolCase{std::nullopt, false, false},
                    BoolCase{"", true, true}, BoolCase{"2", false, false},
                    BoolCase{"yess", true, true}, BoolCase{"t", false, false}));

struct IntCase {
  std::optional<std::string> value;
  int expected;  // with default -99
};

class KROOmxIntEnv : public testing::TestWithParam<IntCase> {};

TEST_P(KROOmxIntEnv, ReadsWholeDecimalNumbersInRangeElseDefault) {
  kro_test::ScopedEnv env(kName, GetParam().value);
  // No case spells -99, so getting it back means the default was used.
  EXPECT_EQ(GetParam().expected, KROOmxGetIntEnvValue(kName, -99))
      << GetParam().value.value_or("<unset>");
}

// The limits are tested from both sides: 2147483647 is read, 2147483648 gives -99. The minimum is
// written as a subtraction because 2147483648 alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROOmxIntEnv,
    testing::Values(IntCase{"307200", 307200}, IntCase{"-12", -12}, IntCase{"+5", 5},
                    IntCase{"  42  ", 42}, IntCase{"2147483647", 2147483647},
                    IntCase{"-2147483648", -2147483647 - 1}, IntCase{"2147483648", -99},
                    IntCase{"-2147483649", -99}, IntCase{"99999999999999999999", -99},
                    IntCase{"12abc", -99}, IntCase{"abc", -99}, IntCase{"0x10", -99},
                    IntCase{"1 2", -99}, IntCase{"", -99}, IntCase{"-", -99}, IntCase{"\n5", -99},
                    IntCase{"3.0", -99}, IntCase{std::nullopt, -99}));

TEST(KROOmxEnv, NullNameGivesTheDefault) {
  EXPECT_TRUE(KROOmxGetBoolEnvValue(nullptr, true));
  EXPECT_EQ(7, KROOmxGetIntEnvValue(nullptr, 7));
}

}  // namespace
