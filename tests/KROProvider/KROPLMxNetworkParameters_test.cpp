#include "KROPLMxNetworkParameters.h"

#include <fstream>
#include <optional>
#include <string>

#include "KROTestSupport.h"

namespace {

using kro_test::ScopedEnv;

struct CompressionCase {
  const char* what;
  std::optional<std::string> checkinVariable;
  std::optional<std::string> checkoutVariable;
  const char* networkSettings;  // content of Network.json, or null for none
  bool checkin;
  bool checkout;
};

class Compression : public testing::TestWithParam<CompressionCase> {};

TEST_P(Compression, EnvironmentThenSettingsThenOff) {
  const CompressionCase& c = GetParam();
  kro_test::TempDir settings;
  ScopedEnv dir("KRO_SETTINGS_DIR", settings.str());
  ScopedEnv in("KRO_ZUB_COMPRESS_CHECKIN", c.checkinVariable);
  ScopedEnv out("KRO_ZUB_COMPRESS_CHECKOUT", c.checkoutVariable);
  if (c.networkSettings) std::ofstream(settings.path() / "Network.json") << c.networkSettings;

  KROPLMxNetworkParameters* parameters = KROPLMxNetworkParameters::GetInstance();
  ASSERT_NE(nullptr, parameters);
  EXPECT_EQ(c.checkin, parameters->IsThisZUBDataCompress(false)) << c.what;
  EXPECT_EQ(c.checkout, parameters->IsThisZUBDataCompress(true)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Compression,
    testing::Values(
        CompressionCase{"nothing configured", std::nullopt, std::nullopt, nullptr, false, false},
        CompressionCase{"environment per direction", "yes", " OFF ", nullptr, true, false},
        CompressionCase{"environment other direction", std::nullopt, "1", nullptr, false, true},
        CompressionCase{"settings strings", std::nullopt, std::nullopt,
                        R"({"CompressCheckin": "true", "CompressCheckout": "False"})", true, false},
        CompressionCase{"settings numbers", std::nullopt, std::nullopt,
                        R"({"CompressCheckin": 0, "CompressCheckout": 1})", false, true},
        CompressionCase{"environment wins over settings", "off", "on",
                        R"({"CompressCheckin": "true", "CompressCheckout": "false"})", false, true},
        CompressionCase{"unknown environment word leaves it to the settings", "maybe", "",
                        R"({"CompressCheckin": "yes", "CompressCheckout": "yes"})", true, true},
        CompressionCase{"unknown setting word is off", std::nullopt, std::nullopt,
                        R"({"CompressCheckin": "sometimes"})", false, false},
        CompressionCase{"unreadable settings are off", std::nullopt, std::nullopt, "{not json",
                        false, false}),
    [](const testing::TestParamInfo<CompressionCase>& param) {
      std::string name = param.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST(KROPLMxNetworkParameters, SettingsChangedWhileRunningApplyToTheNextCall) {
  kro_test::TempDir settings;
  ScopedEnv dir("KRO_SETTINGS_DIR", settings.str());
  ScopedEnv in("KRO_ZUB_COMPRESS_CHECKIN", std::nullopt);
  const KROPLMxNetworkParameters& parameters = *KROPLMxNetworkParameters::GetInstance();
  EXPECT_FALSE(parameters.IsThisZUBDataCompress(false));
  std::ofstream(settings.path() / "Network.json") << R"({"CompressCheckin": "on"})";
  EXPECT_TRUE(parameters.IsThisZUBDataCompress(false));
  EXPECT_EQ(&parameters, KROPLMxNetworkParameters::GetInstance());
}

}  // namespace
