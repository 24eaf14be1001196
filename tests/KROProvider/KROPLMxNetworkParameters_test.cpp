/*
 * Checks where the provider's settings come from and what a faulty settings file leads to. A
 * setting is taken from the environment first, then from a JSON file in the folder that
 * KRO_SETTINGS_DIR names. Each test points that variable at its own temporary folder, and the
 * answers follow the variables and the file as they stand at the moment of the call.
 * CheckRepository runs the check that belongs to one file, and the problem cases demand the same
 * fault text from it as from the error log.
 */
#include "KROPLMxNetworkParameters.h"

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "KROPLMAuditLogMgt.h"
#include "KROPLMxProviderConnection.h"
#include "KROTestSupport.h"

namespace {

using kro_test::ScopedEnv;

// In the two variables, nullopt means not set, which is different from set to an empty text. The
// cases show that both leave the decision to the settings file, as does a word that is not
// recognised.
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
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the parameters are asked. Null leaves the folder without a Network.json, and the answer is
  // then off.
  if (c.networkSettings) std::ofstream(settings.path() / "Network.json") << c.networkSettings;

  KROPLMxNetworkParameters* parameters = KROPLMxNetworkParameters::GetInstance();
  ASSERT_NE(nullptr, parameters);
  // The argument picks the direction: false asks about check-in, true about checkout.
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
      // Test names may hold only letters, digits and underscores, so "settings strings" becomes
      // settings_strings. The results must stay unique within the suite.
      std::string name = param.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(KROPLMxNetworkParameters, SettingsChangedWhileRunningApplyToTheNextCall) {
  kro_test::TempDir settings;
  ScopedEnv dir("KRO_SETTINGS_DIR", settings.str());
  ScopedEnv in("KRO_ZUB_COMPRESS_CHECKIN", std::nullopt);
  const KROPLMxNetworkParameters& parameters = *KROPLMxNetworkParameters::GetInstance();
  EXPECT_FALSE(parameters.IsThisZUBDataCompress(false));
  // The file appears between two calls on the same object, so an answer remembered from the first
  // call would fail the next check.
  std::ofstream(settings.path() / "Network.json") << R"({"CompressCheckin": "on"})";
  EXPECT_TRUE(parameters.IsThisZUBDataCompress(false));
  EXPECT_EQ(&parameters, KROPLMxNetworkParameters::GetInstance());
}

// The check a host calls for each repository (the one the reads use).
HRESULT CheckRepository(const std::string& repository, std::string& problem) {
  if (repository == "Network") return KROPLMxNetworkParameters::CheckSettings(problem);
  if (repository == "Provider") return KROPLMxProviderConnection::CheckSettings(problem);
  // Every name besides Network and Provider ends up here, so a further repository needs its own
  // branch above.
  return KROPLMAuditLogMgt::CheckSettings(problem);
}

TEST(ProviderSettingsChecks, PassWithoutAFileAndForValidOnes) {
  kro_test::TempDir settings;
  ScopedEnv dir("KRO_SETTINGS_DIR", settings.str());
  std::string problem;
  // No file gives S_FALSE and a valid file gives S_OK. Both are success codes, so SUCCEEDED would
  // not tell them apart and the exact value is compared.
  for (const char* repository : {"Network", "Provider", "Audit"})
    EXPECT_EQ(S_FALSE, CheckRepository(repository, problem)) << repository << ": " << problem;
  // Surrounding blanks, mixed case and the number 0 are all valid ways to write a switch.
  std::ofstream(settings.path() / "Network.json")
      << R"({"CompressCheckin": " On ", "CompressCheckout": 0})";
  std::ofstream(settings.path() / "Provider.json") << R"({"ConnectionString2": ""})";
  std::ofstream(settings.path() / "Audit.json") << R"({"AuditFile": "/tmp/a.log"})";
  for (const char* repository : {"Network", "Provider", "Audit"})
    EXPECT_EQ(S_OK, CheckRepository(repository, problem)) << repository << ": " << problem;
}

struct ProblemCase {
  const char* label;
  const char* repository;
  const char* json;
  const char* problem;  // after "<file>: "
};
// GoogleTest finds this by argument lookup and shows the label in its output; without it the
// struct would be printed as raw bytes.
void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.label; }

class ProviderSettingsProblems : public testing::TestWithParam<ProblemCase> {};

// Each repository of the provider is checked when read: the error log names the file and
// the key, and the setting is not taken from a file that has a fault.
TEST_P(ProviderSettingsProblems, AreLoggedAndTheFileIsNotUsed) {
  const ProblemCase& c = GetParam();
  kro_test::TempDir settings;
  ScopedEnv dir("KRO_SETTINGS_DIR", settings.str());
  ScopedEnv log("KRO_ERROR_LOG", (settings.path() / "error.log").string());
  // A variable that is set wins over the file, and the fault in the file might then never be met.
  for (const char* name : {"KRO_ZUB_COMPRESS_CHECKIN", "KRO_CONNECTION_STRING1", "KRO_AUDIT_LOG"})
    ::unsetenv(name);
  std::ofstream(settings.path() / (std::string(c.repository) + ".json")) << c.json;
  KROUnicodeString connection;
  // All three repositories are read in every case, although only one has a file; the read itself
  // is what writes to the error log.
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connection);
  EXPECT_FALSE(KROPLMxNetworkParameters::GetInstance()->IsThisZUBDataCompress(false));
  // Only a faulty Audit.json makes the event fail with -1. In the other cases there is no such
  // file, and the call answers 0.
  EXPECT_EQ(std::string(c.repository) == "Audit" ? -1 : 0,
            KROPLMAuditLogMgt::GetMain()->InfoEvent("c", "e", nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr));
  // Without any Provider.json the text would be kro-local. A broken file must give an empty text
  // instead, so that a fault does not lead to the default connection.
  if (std::string(c.repository) == "Provider") {
    EXPECT_EQ("", connection.str()) << "no default behind a broken file";
  }
  const std::string said =
      (settings.path() / (std::string(c.repository) + ".json")).string() + ": " + c.problem;
  EXPECT_THAT(kro_test::ReadFile(settings.path() / "error.log"), testing::HasSubstr(said));
  // A host's check of the file finds the same fault in the same words.
  std::string problem;
  EXPECT_EQ(E_FAIL, CheckRepository(c.repository, problem));
  EXPECT_THAT(problem, testing::HasSubstr(said));
}

// Column 23 in ProviderBroken follows from the text: the brace, the quoted key of 19 characters,
// the colon and the blank fill columns 1 to 22, and the value is missing after them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderSettingsProblems,
    testing::Values(
        ProblemCase{
            "NetworkMisspelt", "Network", R"({"CompressChekin": true})",
            R"(unknown key "CompressChekin"; expected one of "CompressCheckin", "CompressCheckout")"},
        ProblemCase{"NetworkWord", "Network", R"({"CompressCheckin": "sometimes"})",
                    R"("CompressCheckin" is "sometimes"; expected true or false)"},
        ProblemCase{"ProviderBroken", "Provider", R"({"ConnectionString1": )",
                    "line 1, column 23: syntax error"},
        ProblemCase{"ProviderWrongKind", "Provider", R"({"ConnectionString1": ["a"]})",
                    R"("ConnectionString1" is not a text)"},
        ProblemCase{"AuditMisspelt", "Audit", R"({"Auditfile": "/tmp/x"})",
                    R"(unknown key "Auditfile")"}),
    [](const testing::TestParamInfo<ProblemCase>& param) {
      return std::string(param.param.label);
    });

}  // namespace
