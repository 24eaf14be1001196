/*
 * Checks two ways to read an environment variable: KROGetEnv gives a raw pointer, KROGetEnvValue
 * fills a string and answers a result code. Each table row sets or unsets one variable and asks
 * both. They part on a variable that is set but empty, where the first gives "" and the second
 * fails.
 */
#include "KROEnv.h"

#include "KROTestSupport.h"

namespace {

struct EnvCase {
  const char* label;
  std::optional<std::string> value;
  const char* getEnv;  // expected KROGetEnv, null when unset
  HRESULT valueResult;
};

class KROEnvTable : public testing::TestWithParam<EnvCase> {};

TEST_P(KROEnvTable, GetEnvAndGetEnvValue) {
  const EnvCase& c = GetParam();
  kro_test::ScopedEnv env("KRO_TEST_ENV_VALUE", c.value);
  const char* raw = KROGetEnv("KRO_TEST_ENV_VALUE");
  if (c.getEnv == nullptr)
    EXPECT_EQ(nullptr, raw);
  else
    EXPECT_STREQ(c.getEnv, raw);
  // The marker text shows that a failing call leaves the output alone: the Empty row expects
  // "untouched" here, not "".
  KROUnicodeString value("untouched");
  EXPECT_HR(c.valueResult, KROGetEnvValue("KRO_TEST_ENV_VALUE", value));
  EXPECT_EQ(KROUnicodeString(SUCCEEDED(c.valueResult) ? c.getEnv : "untouched"), value);
}

INSTANTIATE_TEST_SUITE_P(Cases, KROEnvTable,
                         testing::Values(EnvCase{"Set", "/tmp/kro", "/tmp/kro", S_OK},
                                         EnvCase{"Blank", " ", " ", S_OK},
                                         EnvCase{"Empty", "", "", E_FAIL},
                                         EnvCase{"Unset", std::nullopt, nullptr, E_FAIL}),
                         [](const testing::TestParamInfo<EnvCase>& param) {
                           return std::string(param.param.label);
                         });

TEST(KROEnv, NullOrEmptyNameIsUnset) {
  EXPECT_EQ(nullptr, KROGetEnv(nullptr));
  EXPECT_EQ(nullptr, KROGetEnv(""));
  KROUnicodeString value;
  EXPECT_HR(E_FAIL, KROGetEnvValue(nullptr, value));
}

}  // namespace
