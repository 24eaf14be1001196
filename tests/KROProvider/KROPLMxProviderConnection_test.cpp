/*
 * Checks that each connection string comes from its variable, then Provider.json, then a built-in
 * default, and that the getters append to the text they are given.
 */
#include "KROPLMxProviderConnection.h"

#include <fstream>

#include "KROTestSupport.h"

namespace {

using kro_test::ScopedEnv;

std::string First() {
  KROUnicodeString s;
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(s);
  return s.str();
}
std::string Second() {
  KROUnicodeString s;
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString2(s);
  return s.str();
}

TEST(KROPLMxProviderConnection, EnvironmentThenSettingsThenDefault) {
  kro_test::TempDir settings;
  ScopedEnv dir("KRO_SETTINGS_DIR", settings.str());
  ScopedEnv one("KRO_CONNECTION_STRING1", std::nullopt);
  ScopedEnv two("KRO_CONNECTION_STRING2", std::nullopt);
  EXPECT_EQ("kro-local", First());
  EXPECT_EQ("kro-vault", Second());

  // The file holds only the first key, so the second string keeps its default: the fallback works
  // per key.
  std::ofstream(settings.path() / "Provider.json") << R"({"ConnectionString1": "srv-a"})";
  EXPECT_EQ("srv-a", First());
  EXPECT_EQ("kro-vault", Second());

  ScopedEnv env("KRO_CONNECTION_STRING2", "srv-b");
  EXPECT_EQ("srv-b", Second());
}

// Set but empty counts as an answer here and stops the fallback to kro-local.
TEST(KROPLMxProviderConnection, EmptyEnvironmentValueDisablesTheConnection) {
  ScopedEnv one("KRO_CONNECTION_STRING1", "");
  EXPECT_EQ("", First());
}

TEST(KROPLMxProviderConnection, AppendsToTheCallersText) {
  ScopedEnv one("KRO_CONNECTION_STRING1", "x");
  KROUnicodeString s("pre-");
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(s);
  EXPECT_EQ("pre-x", s.str());
}

}  // namespace
